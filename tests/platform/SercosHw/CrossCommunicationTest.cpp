#include "SercosHwTestSupport.hpp"

#include "SercosSim/ConnectionControlWord.hpp"
#include "SercosSim/Ring.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace SercosHwTest;
using Sercos::IDN;
using Sercos::Master::CoSeMa::CoSeMaConnection;
using Sercos::Master::CoSeMa::CoSeMaConnectionConfiguration;

// Two I/O modules, each looping its outputs back to its inputs. The master writes the
// first one's outputs; the first one's inputs go slave to slave into the second one's
// outputs; the master reads the second one's inputs.
class CrossCommunication : public ::testing::Test {
protected:
    struct alignas(4) Image {
        std::uint8_t bytes[8]{};
        std::uint16_t* connectionControl() { return reinterpret_cast<std::uint16_t*>(bytes); }
        std::uint32_t value() const
        {
            std::uint32_t data = 0;
            std::memcpy(&data, bytes + 2, 4);
            return data;
        }
    };

    static std::uint32_t add(MiniMaster& master, std::uint32_t telegram)
    {
        CoSeMaConnection connection;
        connection.setTelegramType(telegram);
        connection.setConnectionLength_S_0_1050_SE5(6);
        connection.setAllowedDataLosses_S_0_1050_SE11(1);
        return master.hardware().addConnection(&connection);
    }

    static CoSeMaConnectionConfiguration end(const IDN& idn, bool producer)
    {
        Sercos::IDNList list(100, 1492);
        list.mapIDN(idn, 4);
        CoSeMaConnectionConfiguration configuration;
        configuration.setConfigurationList_S_0_1050_SE6(list);
        if (producer) {
            configuration.setConnectionConfigurationForProducer_S_0_1050_SE1();
        } else {
            configuration.setConnectionConfigurationForConsumer_S_0_1050_SE1();
        }
        return configuration;
    }
};

TEST_F(CrossCommunication, SlaveToSlaveDataTakeOneCycle)
{
    install("ring cycle=250us clock=manual\nio address=1\nio address=2\n");
    MiniMaster master;
    master.upToPhase2();
    auto& hw = master.hardware();
    hw.prepareConnectionConfiguration();
    hw.beginConnectionConfiguration();
    // Master to the first module.
    const std::uint32_t toFirst = add(master, 1);
    CoSeMaConnectionConfiguration masterOut = end(IDN::IoOutputData, true);
    CoSeMaConnectionConfiguration firstIn = end(IDN::IoOutputData, false);
    hw.configureMasterPartner(&masterOut, toFirst);
    hw.configureSlavePartner(&firstIn, toFirst, 1);
    // First module to the second one.
    const std::uint32_t across = add(master, 2);
    CoSeMaConnectionConfiguration firstOut = end(IDN::IoInputData, true);
    CoSeMaConnectionConfiguration secondIn = end(IDN::IoOutputData, false);
    EXPECT_EQ(hw.configureSlavePartner(&firstOut, across, 1), 1u) << "the first module's second instance";
    EXPECT_EQ(hw.configureSlavePartner(&secondIn, across, 2), 0u);
    // Second module to the master.
    const std::uint32_t fromSecond = add(master, 2);
    CoSeMaConnectionConfiguration secondOut = end(IDN::IoInputData, true);
    CoSeMaConnectionConfiguration masterIn = end(IDN::IoInputData, false);
    hw.configureSlavePartner(&secondOut, fromSecond, 2);
    hw.configureMasterPartner(&masterIn, fromSecond);
    hw.calculateTelegramLayout();
    hw.calculateSlaveTiming();
    hw.transferTimingToSlaves();
    Image out;
    Image in;
    hw.registerMdtBuffer(toFirst, out.connectionControl(), 6);
    hw.registerAtBuffer(fromSecond, in.connectionControl(), 6);
    master.upToPhase4();

    SercosSim::Ring& ring = Sercos::Master::CoSeMa::testing::ring();
    const std::uint32_t value = 0xC0FFEE;
    std::memcpy(out.bytes + 2, &value, 4);
    std::uint32_t cycles = 0;
    for (; cycles < 10 && in.value() != value; ++cycles) {
        *out.connectionControl() = SercosSim::nextConnectionControl(*out.connectionControl());
        hw.sendCyclicData();
        ring.step(1);
        hw.receiveCyclicData();
    }
    // Cycle 1: the first module takes it and sends it on; cycle 2: the second one takes
    // it and sends it to the master.
    EXPECT_EQ(cycles, 2u);
    EXPECT_EQ(in.value(), value);

    // The slave's S-0-1050 instance shows the configured connection over the service channel.
    std::uint16_t length = 0;
    EXPECT_EQ(runRequest(master, 0, ServiceChannelOperation::Read, IDN::compose('S', 0, 1050, 1, 5), 7, &length, 2).result, 0);
    EXPECT_EQ(length, 6);
    ListBuffer<16> list;
    EXPECT_EQ(runRequest(master, 0, ServiceChannelOperation::Read, IDN::compose('S', 0, 1050, 1, 6), 7, &list, 0).result, 0);
    EXPECT_EQ(list.current, 4);
    std::uint32_t mapped = 0;
    std::memcpy(&mapped, list.data, 4);
    EXPECT_EQ(mapped, IDN::IoInputData.getIdnNumber());
    std::uint16_t number = 0;
    EXPECT_EQ(runRequest(master, 0, ServiceChannelOperation::Read, IDN::compose('S', 0, 1050, 1, 2), 7, &number, 2).result, 0);
    EXPECT_EQ(number, across);
}

} // namespace
