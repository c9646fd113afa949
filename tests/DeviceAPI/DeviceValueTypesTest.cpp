/*
 * Pins down small value types of the device interface: addresses that remember whether they were
 * set, guarded integer-to-enum conversions, a byte view with bit access, a decoded status word,
 * and a type plate that can be reset and cloned. Two kinds of storage are told apart: a ByteArray
 * works on memory the caller supplies, while copies of a DeviceStatus or a TypePlate keep their
 * own values. The platform wrapper test changes process-wide state, the device id and the platform
 * instance pointer, and restores both before it ends.
 */
#include "DeviceAPI/BusSpecificDeviceAddress.hpp"
#include "DeviceAPI/DeviceStatus.hpp"
#include "DeviceAPI/IPlcPlatformWrapper.hpp"
#include "DeviceAPI/IpConfigMode.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "DeviceAPI/TypePlate.hpp"
#include "Runtime/IPlcPlatform.hpp"
#include "Runtime/PlcPlatformTestHooks.hpp"
#include "Sercos/Master/ByteArray.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

TEST(DeviceAddresses, DefaultsAreNotValidAndSettingMakesThemValid)
{
    DeviceAPI::TopologicalAddress topological;
    // The default reads as 1 and yet is not valid, so callers must ask isValid and cannot infer it
    // from the number.
    EXPECT_EQ(topological.getAsUint32(), 1u);
    EXPECT_FALSE(topological.isValid());
    topological.setAsUint32(5);
    EXPECT_EQ(topological.getAsUint32(), 5u);
    EXPECT_TRUE(topological.isValid());
    EXPECT_TRUE(DeviceAPI::TopologicalAddress(300).isValid()) << "the bus checks the range, not the type";

    DeviceAPI::BusSpecificDeviceAddress busSpecific;
    EXPECT_EQ(busSpecific.getAsUint16(), 0u);
    EXPECT_FALSE(busSpecific.isValid());
    // Validity records that an address was given, not what it is: the default and this one both
    // read 0, but only this one is valid.
    const DeviceAPI::BusSpecificDeviceAddress zero(0);
    EXPECT_EQ(zero.getAsUint16(), 0u);
    EXPECT_TRUE(zero.isValid());
    busSpecific.setAsUint16(511);
    EXPECT_EQ(busSpecific.getAsUint16(), 511u);
    EXPECT_TRUE(busSpecific.isValid());
}

TEST(DeviceEnumerations, ConversionsFromIntegersAreGuarded)
{
    EXPECT_EQ(DeviceAPI::MasterCommunicationType::fromInt(1), DeviceAPI::MasterCommunicationType::DeviceToMaster);
    EXPECT_EQ(DeviceAPI::IpConfigMode::fromInt(0u), DeviceAPI::IpConfigMode::FromMaster);
    try {
        // The result is dropped because only the exception counts. Its text names the type, which
        // tells apart enumerations that share one exception class.
        DeviceAPI::MasterCommunicationType::fromInt(2);
        ADD_FAILURE() << "no exception";
    } catch (const Util::EnumException_BadIntToEnumConversion& e) {
        EXPECT_STREQ(e.what(), "MasterCommunicationType type could not be converted");
    }
    try {
        DeviceAPI::IpConfigMode::fromInt(-1);
        ADD_FAILURE() << "no exception";
    } catch (const Util::EnumException_BadIntToEnumConversion& e) {
        EXPECT_STREQ(e.what(), "IpConfigMode type could not be converted");
    }
}

// A platform with an id unlike the default and the one set through the test hook, so the value
// read back shows which source answered.
class ControllerWithId final : public IPlcPlatform {
public:
    std::uint32_t getDeviceID() override { return 0xCAFE0042u; }
    bool setLedState(std::int32_t, std::int32_t) override { return false; }
};

TEST(PlcPlatformWrapper, PassesThePlatformsDeviceIdOnUnchanged)
{
    DeviceAPI::IPlcPlatformWrapper wrapper;
    EXPECT_EQ(wrapper.getDeviceID(), Runtime::testing::defaultPlcDeviceId());
    // The same wrapper object must see this change, so it may not remember the id it returned
    // before. The hook's value outlives the test, hence the restore two lines below.
    Runtime::testing::setPlcDeviceId(0x12345678u);
    EXPECT_EQ(wrapper.getDeviceID(), 0x12345678u);
    Runtime::testing::setPlcDeviceId(Runtime::testing::defaultPlcDeviceId());

    // Saved because the controller is a local object: leaving the instance pointer on it would
    // make it dangle once the test returns. Failed EXPECT checks do not end the test, so the
    // restore is still reached.
    IPlcPlatform* const standIn = IPlcPlatform::spInstance;
    ControllerWithId controller;
    IPlcPlatform::spInstance = &controller;
    EXPECT_EQ(wrapper.getDeviceID(), 0xCAFE0042u);
    IPlcPlatform::spInstance = nullptr;
    EXPECT_EQ(wrapper.getDeviceID(), 0u) << "no platform: no id, and no crash";
    IPlcPlatform::spInstance = standIn;
}

class TwoBytes : public Sercos::Master::ByteArray {
public:
    // Fixes the size at two bytes but supplies no data; until setData is called, every read is
    // refused although getSize already answers 2.
    TwoBytes() : ByteArray(2) {}
};

TEST(ByteArray, BytesAndBitsAreCheckedAgainstTheSize)
{
    TwoBytes array;
    EXPECT_EQ(array.getSize(), 2u);
    try {
        (void)array.getByteAsInt(0);
        ADD_FAILURE() << "a view without data must refuse";
    } catch (const Util::Exception& e) {
        EXPECT_STREQ(e.what(), "Data array not set");
    }
    EXPECT_THROW((void)array.getBit(3), Util::Exception);

    std::array<std::uint8_t, 2> word{0x34, 0x12}; // 0x1234, low byte first
    // The array keeps a view of this memory and makes no copy, which is why setBit and clearBit
    // show up in word below. The memory must therefore outlive its use through the array.
    array.setData(word.data());
    EXPECT_EQ(array.getByteAsInt(0), 0x34u);
    EXPECT_EQ(array.getByteAsInt(1), 0x12u) << "the high byte";
    try {
        (void)array.getByteAsInt(2);
        ADD_FAILURE() << "no exception";
    } catch (const Util::Exception& e) {
        EXPECT_STREQ(e.what(), "Size of data array smaller than requested Byte position");
    }
    // Bit n is bit n % 8 of byte n / 8. Bit 12 is thus bit 4 of byte 1, and 0x12 = 0001 0010 has
    // it set.
    EXPECT_TRUE(array.getBit(2));   // 0x34 = 0011 0100
    EXPECT_FALSE(array.getBit(0));
    EXPECT_TRUE(array.getBit(12));  // bit 4 of 0x12
    EXPECT_FALSE(array.getBit(15));
    array.setBit(15);
    array.clearBit(2);
    // Setting bit 15 sets the top bit of byte 1: 0x12 | 0x80 = 0x92. Clearing bit 2 takes 0x04 out
    // of byte 0: 0x34 becomes 0x30.
    EXPECT_EQ(word[1], 0x92u);
    EXPECT_EQ(word[0], 0x30u);
    // Two bytes hold bits 0 to 15, so 16 is the first one outside. The largest value catches a
    // range check that adds to the position before comparing, since the sum would wrap round to a
    // small number.
    for (const std::uint32_t outside : {16u, 17u, 0xFFFFFFFFu}) {
        try {
            (void)array.getBit(outside);
            ADD_FAILURE() << "bit " << outside;
        } catch (const Util::Exception& e) {
            EXPECT_STREQ(e.what(), "Requested Bit exceeds range of this data array");
        }
        EXPECT_THROW(array.setBit(outside), Util::Exception);
        EXPECT_THROW(array.clearBit(outside), Util::Exception);
    }
    EXPECT_EQ(word[1], 0x92u) << "a refused write changes nothing";
}

// One raw status word and the four answers expected from it.
struct StatusCase {
    std::uint16_t word;
    bool error;
    bool warning;
    bool diagnosis;
    bool slaveValid;
};

TEST(DeviceStatus, ReadsErrorWarningDiagnosisAndSlaveValid)
{
    // Error is 0x0080, warning 0x0040 and slave valid 0x0100; diagnosis holds when error or
    // warning does. 0x0140 is therefore a warning from a valid slave, and 0xFF3F, with every bit
    // but those two set, shows that the other bits do not count as a diagnosis.
    const StatusCase cases[] = {
        {0x0080, true, false, true, false},
        {0x0140, false, true, true, true},
        {0xFF3F, false, false, false, true},
        {0x00C0, true, true, true, false},
        {0x0000, false, false, false, false},
    };
    for (const StatusCase& c : cases) {
        const DeviceAPI::DeviceStatus status(c.word);
        EXPECT_EQ(status.getError(), c.error) << std::hex << c.word;
        EXPECT_EQ(status.getWarning(), c.warning) << std::hex << c.word;
        EXPECT_EQ(status.getDiagnosis(), c.diagnosis) << std::hex << c.word;
        EXPECT_EQ(status.getSlaveValid(), c.slaveValid) << std::hex << c.word;
    }
}

TEST(DeviceStatus, CopiesAreIndependentValues)
{
    DeviceAPI::DeviceStatus source(0x0080);
    // Default-constructed first, so that the next line runs the assignment operator and not the
    // copy constructor, which has its own case below.
    DeviceAPI::DeviceStatus assigned;
    assigned = source;
    const DeviceAPI::DeviceStatus copied(source);
    // Changing the source afterwards exposes a shared word: a copy still viewing it would now read
    // 0x0100, slave valid and no error.
    source.setStatusWord(0x0100);
    EXPECT_TRUE(assigned.getError());
    EXPECT_FALSE(assigned.getSlaveValid());
    EXPECT_TRUE(copied.getError());
    EXPECT_EQ(copied.getStatusWord(), 0x0080u);
    EXPECT_NE(copied.getData(), source.getData()) << "each copy views its own word";
    EXPECT_FALSE(source.getError());
    EXPECT_TRUE(source.getSlaveValid());
}

// What the bus-specific plate does when it reads a slave's identification.
class FilledTypePlate : public DeviceAPI::TypePlate {
public:
    // Gives each field a value unlike its default, so that a reset or clone that misses one is
    // noticed. Setting the address to 17 also makes it valid.
    FilledTypePlate()
    {
        firmwareVersion = "FW 1.2";
        hardwareVersion = "HW 3";
        deviceSerialNumber = "SN 42";
        deviceName = "Drive";
        orderNumber = "ORD-7";
        firmwareLoaderRevision = "FL 9";
        vendorCode = 0x1234;
        vendorDeviceId = "VT64S";
        busSpecificDeviceAddress.setAsUint16(17);
        applicationType = "axis";
    }
};

// Works through the interface, so a plate and its clone can be compared whatever their concrete
// class. The address is compared by number and by validity, as an unset address and a given 0 read
// alike. A field added to the plate must be added here too, or the reset and clone tests will not
// see it.
void expectSameFields(const DeviceAPI::TypePlateIf& a, const DeviceAPI::TypePlateIf& b)
{
    EXPECT_EQ(a.getFirmwareVersion(), b.getFirmwareVersion());
    EXPECT_EQ(a.getHardwareVersion(), b.getHardwareVersion());
    EXPECT_EQ(a.getDeviceSerialNumber(), b.getDeviceSerialNumber());
    EXPECT_EQ(a.getDeviceName(), b.getDeviceName());
    EXPECT_EQ(a.getOrderNumber(), b.getOrderNumber());
    EXPECT_EQ(a.getFirmwareLoaderRevision(), b.getFirmwareLoaderRevision());
    EXPECT_EQ(a.getVendorCode(), b.getVendorCode());
    EXPECT_EQ(a.getVendorDeviceId(), b.getVendorDeviceId());
    EXPECT_EQ(a.getBusSpecificDeviceAddress().getAsUint16(), b.getBusSpecificDeviceAddress().getAsUint16());
    EXPECT_EQ(a.getBusSpecificDeviceAddress().isValid(), b.getBusSpecificDeviceAddress().isValid());
    EXPECT_EQ(a.getApplicationType(), b.getApplicationType());
}

TEST(TypePlate, ResetEmptiesEveryTextAndSetsAddressOneValid)
{
    // The default state differs from the reset state: the address is an invalid 0 here but a valid
    // 1 after resetParameter.
    const DeviceAPI::TypePlate empty;
    EXPECT_EQ(empty.getDeviceName(), "");
    EXPECT_EQ(empty.getVendorCode(), 0u);
    EXPECT_FALSE(empty.getBusSpecificDeviceAddress().isValid());
    EXPECT_EQ(empty.getBusSpecificDeviceAddress().getAsUint16(), 0u);

    FilledTypePlate plate;
    plate.resetParameter();
    // An untouched plate put through the same reset serves as reference, so a field that kept its
    // FilledTypePlate value shows up. The literal checks after it catch a value both plates would
    // get wrong alike.
    DeviceAPI::TypePlate expected;
    expected.resetParameter();
    expectSameFields(plate, expected);
    EXPECT_EQ(plate.getDeviceName(), "");
    EXPECT_EQ(plate.getOrderNumber(), "");
    EXPECT_EQ(plate.getFirmwareLoaderRevision(), "");
    EXPECT_EQ(plate.getVendorCode(), 0u);
    EXPECT_EQ(plate.getBusSpecificDeviceAddress().getAsUint16(), 1u);
    EXPECT_TRUE(plate.getBusSpecificDeviceAddress().isValid());
}

TEST(TypePlate, CloneIsAnIndependentPlainCopy)
{
    FilledTypePlate plate;
    // The caller owns what clone returns, so the pointer goes straight into a unique_ptr.
    const std::unique_ptr<DeviceAPI::TypePlateIf> clone(plate.clone());
    expectSameFields(*clone, plate);
    EXPECT_EQ(dynamic_cast<FilledTypePlate*>(clone.get()), nullptr) << "a plain plate";
    EXPECT_NE(dynamic_cast<DeviceAPI::TypePlate*>(clone.get()), nullptr);
    // Emptying the original after cloning shows that the clone shares none of the checked fields
    // with it.
    plate.resetParameter();
    EXPECT_EQ(clone->getDeviceName(), "Drive");
    EXPECT_EQ(clone->getBusSpecificDeviceAddress().getAsUint16(), 17u);
}

} // namespace
