#pragma once

#include <string_view>

namespace virlok {

// The central store's schema with its migrations, as share/virlok-updater/central.sql holds
// it: what `central-schema` prints for an administrator to run.
std::string_view centralSchemaSql();

}  // namespace virlok
