#pragma once
// install.json, read and written by the self-update's one record module.
#include "update/install_record.h"

namespace setup {

using update::install_record_text;
using update::InstallRecord;
using update::parse_install_record;
using update::read_install_record;

}  // namespace setup
