#pragma once
// The download of an available version into <install folder>/update.staging: only the files whose
// installed copy is not current, streamed and hashed, checked for length and digest. No installed
// file is touched; after any failure the staging folder is gone.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "update/events.h"
#include "update/manifest.h"
#include "update/source.h"

namespace update {

inline constexpr const char* STAGING_FOLDER = "update.staging";

// Every step of a staged path is a real folder made inside the staging folder, and the file at
// its end a regular file: a link there would bring a file from elsewhere into the installation,
// or write a download over one. The refusal of such a step: "{path}: not a folder of the installation".
std::string not_a_folder_text(const std::filesystem::path& path);
// "{path}: not a regular file": a staged name that is a link or something else than a file.
std::string not_a_regular_file_text(const std::filesystem::path& path);

struct DownloadJob {
  UpdateReporter report;
  UpdateUrl manifest_url;  // the source's address: the base of relative file addresses
  UpdateManifest manifest;
  std::filesystem::path install_folder;
  std::shared_ptr<std::atomic<bool>> cancel;  // new for every download
  uint64_t download = 0;                      // carried in every event of this download
};

// A file's address: an absolute URL as it stands, a path beginning with '/' on the manifest's
// server, else relative to the manifest's folder. Nothing is normalised. None for an unusable one,
// including http under an https manifest.
std::optional<UpdateUrl> resolve_file_url(const UpdateUrl& manifest_url, std::string_view url);

// Index of the first file whose installed copy does not have the manifest's size and SHA-256.
std::optional<size_t> next_stale_file(std::span<const ManifestFile> remaining,
                                      const std::filesystem::path& install_folder);

// Thread body: zero or more Progress events, then exactly one Downloaded. A download started
// while an earlier one (cancelled) still runs waits for it before it clears the staging folder.
void update_download_thread(DownloadJob job);

}  // namespace update
