#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/DeviceSercosAspect.hpp"
#include "common/RuntimeLogDrain.hpp"
#include "DeviceAPI/OpenSafety/SafetyDomainTestSupport.hpp"
#include "Sercos/Master/MasterCyclicCommunication.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::DeviceSercosAspect;
using SafetyDomainTest::Failure;
using SafetyDomainTest::failureOf;

// The safe nodes created on one device's Sercos aspect, in a safety domain whose
// controller registers them.
class AspectSafeNodes : public ::testing::Test {
protected:
    AspectSafeNodes() : list(Os::OsFacade::getOsInterface())
    {
        (void)TestCommon::drainRuntimeLog();
        handle = domain.addDevice(3, 23);
        domain.setModule(handle, 1, "322", "47285");
        domain.setModule(handle, 2, "322", "47285");
        aspect = std::make_unique<DeviceSercosAspect>(domain.master,
                                                      new Sercos::Master::MasterCyclicCommunication(domain.master),
                                                      Os::OsFacade::getOsInterface(), &list);
        aspect->setConnectionEstablisher(new Sercos::Master::ConnectionEstablisher(*aspect));
    }
    // The aspect deletes the nodes it still holds before the controller goes.
    ~AspectSafeNodes() override
    {
        aspect.reset();
        (void)TestCommon::drainRuntimeLog();
    }

    OpenSafety::SafeNode* create(std::uint8_t moduleIndex, std::uint16_t safetyAddress)
    {
        Sercos::SafetyParameters parameters(moduleIndex, Sercos::SafetyDomainNumber(1),
                                            Sercos::SafetyAddress(safetyAddress));
        Sercos::ConnectionLength length(13, 15);
        return aspect->createSafeNode(domain.facade, handle, SafetyDomainTest::SafetyDomain::ControllerHandle,
                                      parameters, length);
    }

    SafetyDomainTest::SafetyDomain domain;
    DeviceAPI::BusParameterList list;
    std::uint32_t handle = 0;
    std::unique_ptr<DeviceSercosAspect> aspect;
};

TEST_F(AspectSafeNodes, OneNodePerModuleIndex)
{
    OpenSafety::SafeNode* first = create(1, 10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(failureOf([&] { create(1, 11); }), (Failure{-20, "Safe Module index is already in use"}));
    EXPECT_EQ(domain.controller->getRegisteredSafeNode(10), first);
    EXPECT_THROW(domain.controller->getRegisteredSafeNode(11), OpenSafety::OpenSafetyException_InvalidSafetyAddress);
    OpenSafety::SafeNode* second = create(2, 12);
    ASSERT_NE(second, nullptr);

    // Removing takes the node out of the list without deleting it; the others stay.
    aspect->removeSafeNode(10);
    aspect->removeSafeNode(99);
    std::vector<OpenSafety::SafeNode*> left = aspect->getLocalSafeNodes();
    EXPECT_EQ(left, (std::vector<OpenSafety::SafeNode*>{second}));
    EXPECT_TRUE(aspect->getLocalSafeNodes().empty());
    // The module index is free again once its node has left the list.
    delete first;
    DeviceSercosAspect::deleteSafeNodes(left);
    EXPECT_NE(create(1, 10), nullptr); // deleted with the aspect
}

} // namespace ZV_TEST_FILE_NAMESPACE
