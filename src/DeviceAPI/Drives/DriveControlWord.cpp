#include "DeviceAPI/Drives/DriveControlWord.hpp"

namespace DeviceAPI::Drives {

namespace {

constexpr std::uint32_t WordSize = 2;

} // namespace

DriveControlWord::DriveControlWord() noexcept : ByteArray(WordSize) {}

void DriveControlWord::writeBit(std::uint32_t bit, bool value)
{
    if (getData() == nullptr) {
        return;
    }
    if (value) {
        setBit(bit);
    } else {
        clearBit(bit);
    }
}

bool DriveControlWord::readBit(std::uint32_t bit) const { return getData() != nullptr && getBit(bit); }

void DriveControlWord::setPositioning()
{
    writeBit(DriveOnBit, true);
    writeBit(DriveEnableBit, true);
    writeBit(RunBit, true);
}

void DriveControlWord::setDisabled()
{
    writeBit(DriveOnBit, false);
    writeBit(DriveEnableBit, false);
    writeBit(RunBit, false);
}

void DriveControlWord::setDriveOff() { writeBit(DriveOnBit, false); }

void DriveControlWord::resetControlWord() { setDisabled(); }

void DriveControlWord::setCSPMode()
{
    writeBit(ModeBit2, false);
    writeBit(ModeBit1, false);
    writeBit(ModeBit0, false);
}

void DriveControlWord::setCSVMode()
{
    writeBit(ModeBit2, false);
    writeBit(ModeBit1, false);
    writeBit(ModeBit0, true);
}

void DriveControlWord::setCSTMode()
{
    writeBit(ModeBit2, false);
    writeBit(ModeBit1, true);
    writeBit(ModeBit0, false);
}

void DriveControlWord::halt() { writeBit(RunBit, false); }

void DriveControlWord::restartAfterHalt() { writeBit(RunBit, true); }

RefValueChain::OperationMode::Type DriveControlWord::getOperationModeFromCommandWord() const
{
    if (readBit(ModeBit2)) {
        return RefValueChain::OperationMode::EnumCount;
    }
    if (readBit(ModeBit1) && !readBit(ModeBit0)) {
        return RefValueChain::OperationMode::Torque;
    }
    if (!readBit(ModeBit1) && readBit(ModeBit0)) {
        return RefValueChain::OperationMode::Velocity;
    }
    return RefValueChain::OperationMode::Position;
}

std::uint16_t DriveControlWord::getWord() const
{
    if (getData() == nullptr) {
        return 0;
    }
    return static_cast<std::uint16_t>(getByteAsInt(0) | (getByteAsInt(1) << 8));
}

} // namespace DeviceAPI::Drives
