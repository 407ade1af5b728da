// update-sign: signs an update manifest with an ECDSA P-256 private key (PEM) and prints the
// signature file's content, 128 hex digits (r then s), or with --public the key's public half in
// the form the build setting VELMORA_UPDATE_PUBLIC_KEY takes.
//   update-sign KEY.pem MANIFEST > MANIFEST.sig
//   update-sign --public KEY.pem
#include <cstdio>
#include <string>
#include <string_view>

#include "sys/digest.h"
#include "sys/ecdsa.h"
#include "sys/files.h"

namespace {

int fail(const std::string& text) {
  std::fprintf(stderr, "update-sign: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool public_half = argc == 3 && std::string_view(argv[1]) == "--public";
  if (argc != 3) return fail("usage: update-sign KEY.pem MANIFEST | update-sign --public KEY.pem");
  auto signer = sys::EcdsaSigner::load(public_half ? argv[2] : argv[1]);
  if (!signer) return fail(signer.error());
  if (public_half) {
    std::printf("%s\n", sys::hex_text(signer->public_key()).c_str());
    return 0;
  }
  auto manifest = sys::read_file(argv[2]);
  if (!manifest) return fail(manifest.error());
  std::printf("%s\n", sys::hex_text(signer->sign(sys::sha256(*manifest))).c_str());
  return 0;
}
