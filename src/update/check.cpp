/*
 * Checks for a newer version. The manifest and its signature are fetched, and the signature is
 * verified over the raw manifest bytes. Only after that are the bytes checked as UTF-8, parsed and
 * compared with the running version. Each failing step ends the check as Failed with that step's
 * text, and update_check_thread wraps the result in one Checked event.
 */
#include "update/check.h"

#include <algorithm>

#include "sys/text.h"
#include "update/http.h"
#include "update/verify.h"

namespace update {

namespace {

CheckResult failed(std::string text) { return {.kind = CheckResult::Failed, .error = std::move(text)}; }

}  // namespace

UpdateUrl signature_url(const UpdateUrl& manifest_url) {
  // On the path, before any query: "latest.json?q=1" has its signature at "latest.json.sig?q=1".
  UpdateUrl url = manifest_url;
  // With no '?', find gives npos and min clamps it to the size, so ".sig" goes at the end. In
  // "latest.json?q=1" the '?' is at 11, so the path becomes "latest.json.sig?q=1".
  url.path.insert(std::min(url.path.find('?'), url.path.size()), ".sig");
  return url;
}

CheckResult check_for_update(const UpdateSource& source) {
  const Version own = own_version();
  auto manifest_bytes = http_get(source.url);
  if (!manifest_bytes) return failed(std::move(manifest_bytes.error()));
  auto signature = http_get(signature_url(source.url));
  if (!signature) return failed(std::move(signature.error()));
  if (auto verified = verify_manifest_signature(*manifest_bytes, *signature, source.public_key); !verified)
    return failed(std::move(verified.error()));
  if (!sys::is_valid_utf8(*manifest_bytes)) return failed("update: the manifest is not UTF-8");
  auto manifest = parse_manifest(*manifest_bytes);
  if (!manifest) return failed(std::move(manifest.error()));
  // An equal version counts as up to date; only a strictly newer one is Available.
  if (manifest->version <= own) return {.kind = CheckResult::UpToDate};
  return {.kind = CheckResult::Available, .manifest = std::move(*manifest)};
}

void update_check_thread(UpdateReporter report, UpdateSource source, bool manual) {
  report(UpdateEvent{UpdateEvent::Checked{check_for_update(source), manual}});
}

}  // namespace update
