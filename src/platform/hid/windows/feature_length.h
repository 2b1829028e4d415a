#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/hid/transfer_result.h"

namespace virlok {

// Why a transfer of `length` bytes must not reach a device whose feature reports are
// `featureLength` bytes long (0 when unknown); nullopt when it may go ahead.
std::optional<TransferResult> refusedTransfer(const std::uint8_t* report, std::size_t length,
                                              int featureLength);

}  // namespace virlok
