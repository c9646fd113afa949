#pragma once

// What the tests that build jobs with the real generator factory share: the factory with
// stand-ins for the collaborators the kernel facade hands it, and pool slots outside a pool
// to build into.

#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "fakes/FakeMultiAxisGroupPlcBypasser.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactory.hpp"
#include "Util/IdDistributorIf.hpp"
#include "fakes/FakeCustomJobPlcBypasser.hpp"

#include <cstdint>

namespace FactoryTest {

class UnusedMultiAxisGroupBypasser : public Fakes::FakeMultiAxisGroupPlcBypasser {};

// Hands out event ids as the kernel's pool does.
class CountingIds : public Util::IdDistributorIf {
public:
    std::uint32_t getFreeID() override { return ++taken; }
    void freeID(unsigned int) override { ++freed; }
    std::uint32_t getNumberOfRemainingIds() override { return 1000 - taken + freed; }
    std::uint32_t taken = 0;
    std::uint32_t freed = 0;
};

// One pool slot's memory outside a pool, for calling the factory directly.
struct SlotMemory {
    alignas(RefValueChain::MotionJobManagerIf::JobSlot::Alignment)
        unsigned char bytes[RefValueChain::MotionJobManagerIf::JobSlot::Size];
};

// The factory as the kernel facade owns it. Whoever builds jobs with it destroys them
// before it goes.
struct FactoryWithCollaborators {
    FactoryWithCollaborators() = default;
    FactoryWithCollaborators(const FactoryWithCollaborators&) = delete;
    FactoryWithCollaborators& operator=(const FactoryWithCollaborators&) = delete;

    CountingIds ids;
    Fakes::FakeCustomJobPlcBypasser customJobBypasser;
    UnusedMultiAxisGroupBypasser multiAxisGroupBypasser;
    RefValueChain::RefPosGeneratorFactory factory{ids, customJobBypasser, multiAxisGroupBypasser};
};

} // namespace FactoryTest
