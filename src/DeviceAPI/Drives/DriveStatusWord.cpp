#include "DeviceAPI/Drives/DriveStatusWord.hpp"

namespace DeviceAPI::Drives {

namespace {

constexpr std::uint32_t WordSize = 2;

} // namespace

DriveStatusWord::DriveStatusWord() noexcept : ByteArray(WordSize) {}

bool DriveStatusWord::readBit(std::uint32_t bit) const { return getData() != nullptr && getBit(bit); }

RefValueChain::OperationModeStatus::Type DriveStatusWord::getOperationModeFromStatusWord() const
{
    if (readBit(ModeBit2)) {
        return RefValueChain::OperationModeStatus::NotAvailable;
    }
    if (readBit(ModeBit1) && !readBit(ModeBit0)) {
        return RefValueChain::OperationModeStatus::Torque;
    }
    if (!readBit(ModeBit1) && readBit(ModeBit0)) {
        return RefValueChain::OperationModeStatus::Velocity;
    }
    return RefValueChain::OperationModeStatus::Position;
}

bool DriveStatusWord::isReadyToOperate() const { return readBit(ReadyBit1) && readBit(ReadyBit0); }

bool DriveStatusWord::isReadyToOperateAndFollowsCommandValues() const
{
    return isReadyToOperate() && readBit(FollowsCommandValuesBit);
}

bool DriveStatusWord::checkForHalt() const { return isReadyToOperate() && readBit(HaltAcknowledgedBit); }

bool DriveStatusWord::isDriveReadyAndPowerApplied() const { return readBit(ReadyBit1) && !readBit(ReadyBit0); }

bool DriveStatusWord::isDriveReadyForPowerOn() const { return isDriveReadyAndPowerApplied() && !getError(); }

bool DriveStatusWord::getError() const { return readBit(ErrorBit); }

bool DriveStatusWord::isDriveWarningActive() const { return readBit(WarningBit); }

std::uint16_t DriveStatusWord::getWord() const
{
    if (getData() == nullptr) {
        return 0;
    }
    return static_cast<std::uint16_t>(getByteAsInt(0) | (getByteAsInt(1) << 8));
}

} // namespace DeviceAPI::Drives
