// Two PLC applications on one runtime, each placing non-blocking reads and writes from its own
// IEC task, through the hard master's externals and, where the device interface is loaded, a
// bus device's, while the slaves' service channels are held busy: one application's 16 on one
// slave and, where the other one runs, 4 of the other's on another. The other one is
// downloaded, started, reset cold, fully downloaded, changed online or stopped: the first's
// requests stay its own, each answered with its own result when it fetches it (a read with the
// slave's value, a write made). The stepping application's own pending requests are let go
// exactly where its program ends (a cold reset, a full download): nothing is written into that
// program's memory afterwards (AddressSanitizer watches), and their places are free again.
// Where its program goes on, it fetches them, served. This holds whichever of the module's
// components the runtime loaded, and whichever of the two applications came first.

#include "GeneratedSources/Cds/Components/ModuleComponents.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "SercosSim/Parameter.hpp"
#include "system/ServiceChannelRequestsOnRing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::IDN;
using SystemTest::ServiceChannelRequestsOnRing;
using SystemTest::ServiceChannelRing::Writable;
using Result = DeviceAPI::DeviceApiResult;

// What one of the two applications goes through while requests are pending.
enum class Step { download, start, coldReset, fullDownload, onlineChange, stop };

const Runtime::ComponentEntry HardMasterAlone[] = {
    {"ZavudeVivuruSercosHardMaster", ZavudeVivuruSercosHardMaster__Entry}};
const auto& SevenComponents = Cds::Components::ModuleComponents;

struct Row {
    const char* name;
    std::span<const Runtime::ComponentEntry> components;
    // The device interface is loaded: a quarter of the requests go through a bus device.
    bool busDevice;
    // The application downloaded second takes the step; otherwise the first.
    bool secondSteps;
    Step step;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row Rows[] = {
    {"HardMasterAloneSecondDownloaded", HardMasterAlone, false, true, Step::download},
    {"HardMasterAloneSecondStarted", HardMasterAlone, false, true, Step::start},
    {"HardMasterAloneSecondResetCold", HardMasterAlone, false, true, Step::coldReset},
    {"HardMasterAloneSecondFullyDownloaded", HardMasterAlone, false, true, Step::fullDownload},
    {"HardMasterAloneSecondChangedOnline", HardMasterAlone, false, true, Step::onlineChange},
    {"HardMasterAloneSecondStopped", HardMasterAlone, false, true, Step::stop},
    {"HardMasterAloneFirstResetCold", HardMasterAlone, false, false, Step::coldReset},
    {"HardMasterAloneFirstFullyDownloaded", HardMasterAlone, false, false, Step::fullDownload},
    {"SevenComponentsSecondDownloaded", SevenComponents, true, true, Step::download},
    {"SevenComponentsSecondStarted", SevenComponents, true, true, Step::start},
    {"SevenComponentsSecondResetCold", SevenComponents, true, true, Step::coldReset},
    {"SevenComponentsSecondFullyDownloaded", SevenComponents, true, true, Step::fullDownload},
    {"SevenComponentsSecondChangedOnline", SevenComponents, true, true, Step::onlineChange},
    {"SevenComponentsSecondStopped", SevenComponents, true, true, Step::stop},
    {"SevenComponentsFirstResetCold", SevenComponents, true, false, Step::coldReset},
    {"SevenComponentsFirstFullyDownloaded", SevenComponents, true, false, Step::fullDownload},
};

// A PLC application with one cyclic IEC task. The test hands the task work, which its
// program does in the task's next cycle, run by hand: the calls come from that task, and the
// runtime knows the application they come from. Its own thread, once started, cycles beside
// (one cycle of the task at a time); a cycle it runs may take the work instead.
class Application {
public:
    explicit Application(const std::string& name) : program_(name), task_(name + "Task")
    {
        EXPECT_TRUE(program_.addCyclicTask(task_, 4, 100, [this](tagTask_Desc&) {
            if (const std::function<void()>* work = work_.exchange(nullptr)) {
                (*work)();
            }
        }));
    }

    Runtime::PlcApplication& program() { return program_; }

    // Done once it returns.
    void inItsTask(const std::function<void()>& work)
    {
        work_.store(&work);
        program_.runCycle(task_);
    }

private:
    Runtime::PlcApplication program_;
    std::string task_;
    std::atomic<const std::function<void()>*> work_{nullptr};
};

class TwoApplicationsRequestsOnRing : public ServiceChannelRequestsOnRing, public ::testing::WithParamInterface<Row> {
protected:
    TwoApplicationsRequestsOnRing() : ServiceChannelRequestsOnRing(GetParam().components)
    {
        const SercosSim::Ring::Lock held = system.ring().lock();
        for (const std::size_t slave : {OthersSlave, OwnSlave}) {
            system.ring().slave(slave).watchWrites([this](const SercosSim::Parameter& parameter) {
                if (parameter.idn() == Writable) {
                    made.insert(parameter.asInteger());
                }
            });
        }
    }
    ~TwoApplicationsRequestsOnRing() override
    {
        const SercosSim::Ring::Lock held = system.ring().lock();
        for (const std::size_t slave : {OthersSlave, OwnSlave}) {
            system.ring().slave(slave).watchWrites(nullptr);
        }
    }

    // The slave of the other application's requests and the slave of the stepping one's: the
    // PLC's share of a slave's places (16 of 20) taken by the other's alone.
    static constexpr std::size_t OthersSlave = 1;
    static constexpr std::size_t OwnSlave = 0;
    static constexpr std::uint16_t addressOf(std::size_t slave) { return static_cast<std::uint16_t>(slave + 1); }

    // A slave's requests, and the bus device bound to it (0 where the device interface is not
    // loaded).
    struct Target {
        std::size_t slave;
        std::uint32_t device;
    };

    // One of an application's requests: a read into its words, or a write of its value.
    struct Request {
        std::uint32_t id;
        std::uint16_t* words;
        bool read;
        bool throughDevice;
        std::uint16_t value;
    };

    // `count` requests placed from the application's task, reads and writes in turn, every
    // third and fourth through the bus device where there is one; writes of first, first + 1,
    // ... Each buffer is the program's own memory.
    std::vector<Request> place(Application& application, Target target, std::uint16_t count, std::uint16_t first)
    {
        const std::uint32_t device = target.device;
        const std::uint16_t address = addressOf(target.slave);
        std::vector<Request> placed;
        application.inItsTask([&] {
            for (std::uint16_t i = 0; i < count; ++i) {
                const bool read = i % 2 == 0;
                const bool throughDevice = device != 0 && i % 4 >= 2;
                const auto value = static_cast<std::uint16_t>(first + i);
                auto* const words = new std::uint16_t[2]{static_cast<std::uint16_t>(read ? 0xDEAD : value), 0};
                placed.push_back({startRequest(address, device, read, throughDevice, words), words, read, throughDevice,
                                  value});
            }
        });
        return placed;
    }

    // The application fetches each of its requests from its task, as its program does, and
    // frees its buffers. Each must be served: answered 0, a read with the slave's value, a
    // write made.
    void expectServed(Application& application, Target target, const std::vector<Request>& requests,
                      const char* whose)
    {
        const std::uint32_t device = target.device;
        const std::uint16_t address = addressOf(target.slave);
        const std::int64_t vendor = ringValue(target.slave, IDN::VendorCode);
        for (const Request& request : requests) {
            std::int32_t answer = Result::RequestPending;
            answer = pollWithinRingCycles(
                [&] {
                    std::int32_t polled = Result::RequestPending;
                    application.inItsTask([&] {
                        polled = request.throughDevice ? fetchThroughDevice(device, request.id)
                                                       : fetch(address, request.id);
                    });
                    return polled;
                },
                Result::RequestPending, 1000);
            EXPECT_EQ(answer, 0) << whose << (request.read ? " read " : " write ") << request.id
                                 << (request.throughDevice ? " through the device" : "");
            if (request.read) {
                EXPECT_EQ(request.words[0], vendor) << whose << " read " << request.id;
            } else {
                const SercosSim::Ring::Lock held = system.ring().lock();
                EXPECT_EQ(made.count(request.value), 1u) << whose << " write of " << request.value << " answered "
                                                         << answer;
            }
            delete[] request.words;
        }
    }

    // Written to the slave's parameter, each value once at least (ring's lock).
    std::set<std::int64_t> made;
};

TEST_P(TwoApplicationsRequestsOnRing, OnesLifeCycleLeavesTheOthersRequestsAndLetsGoOfItsOwnWhereItsProgramEnds)
{
    const Row& row = GetParam();
    ASSERT_EQ(loaded, 0);
    const Target others{OthersSlave, row.busDevice ? busDeviceOn(addressOf(OthersSlave)) : 0u};
    const Target own{OwnSlave, row.busDevice ? busDeviceOn(addressOf(OwnSlave)) : 0u};
    ASSERT_TRUE(atCp4());

    Application first("First");
    Application second("Second");
    // The programs a full download brings into them.
    Application firstAgain("First");
    Application secondAgain("Second");
    Application& stepping = row.secondSteps ? second : first;
    Application& steppingAgain = row.secondSteps ? secondAgain : firstAgain;
    Application& other = row.secondSteps ? first : second;

    ASSERT_EQ(runtime.download(first.program()), 0u);
    first.program().start(&runtime.plc());
    // The second application before its step: not there before its download, there but
    // standing before its start, running before any other step.
    if (row.step != Step::download) {
        ASSERT_EQ(runtime.download(second.program()), 0u);
        if (row.step != Step::start) {
            second.program().start(&runtime.plc());
        }
    }
    const bool steppingRuns = stepping.program().isRunning();

    holdBusy(OthersSlave);
    holdBusy(OwnSlave);
    // The other application's 16 and, where it runs, the stepping one's 4.
    const std::vector<Request> othersRequests = place(other, others, 16, 100);
    const std::vector<Request> ownRequests = steppingRuns ? place(stepping, own, 4, 200) : std::vector<Request>{};
    const auto placed = [](const Request& r) { return r.id != 0; };
    ASSERT_TRUE(std::all_of(othersRequests.begin(), othersRequests.end(), placed));
    ASSERT_TRUE(std::all_of(ownRequests.begin(), ownRequests.end(), placed));

    const bool ends = row.step == Step::coldReset || row.step == Step::fullDownload;
    switch (row.step) {
    case Step::download:
        EXPECT_EQ(runtime.download(stepping.program()), 0u);
        break;
    case Step::start:
        stepping.program().start(&runtime.plc());
        break;
    case Step::coldReset:
        EXPECT_EQ(runtime.resetCold(stepping.program()), 0u);
        break;
    case Step::fullDownload:
        EXPECT_EQ(runtime.fullDownload(stepping.program(), steppingAgain.program()), 0u);
        break;
    case Step::onlineChange:
        EXPECT_EQ(runtime.onlineChange(stepping.program()), 0u);
        break;
    case Step::stop:
        EXPECT_EQ(runtime.stop(stepping.program()), 0u);
        break;
    }
    if (ends) {
        // The ended program's memory is gone with it.
        for (const Request& request : ownRequests) {
            delete[] request.words;
        }
    }
    letRingCyclesPass(5);
    release(OthersSlave);
    release(OwnSlave);
    // Each of a slave's requests takes some cycles.
    letRingCyclesPass(40u * 17u);

    expectServed(other, others, othersRequests, "the other application's");
    if (!ends) {
        expectServed(stepping, own, ownRequests, "its own");
    }

    // The PLC's share of each slave's places is free again: none is kept for a request whose
    // program ended.
    bool whole = true;
    for (const std::size_t slave : {OthersSlave, OwnSlave}) {
        std::uint16_t more[16][2]{};
        std::vector<std::uint32_t> ids;
        std::int32_t refusal = Result::RequestPending;
        other.inItsTask([&] { std::tie(ids, refusal) = placeReads(addressOf(slave), 16, more); });
        EXPECT_EQ(ids.size(), 16u) << "new requests on slave " << addressOf(slave) << "; the next one refused with "
                                   << refusal;
        whole = whole && ids.size() == 16u;
        for (const std::uint32_t id : ids) {
            EXPECT_EQ(pollWithinRingCycles([&] { return fetch(addressOf(slave), id); }, Result::RequestPending, 1000),
                      0);
        }
    }
    if (ends && whole) {
        // Only where the module let them go: a kept read would be answered into the buffer
        // its program freed.
        for (const Request& request : ownRequests) {
            EXPECT_EQ(fetch(addressOf(OwnSlave), request.id), Result::RequestNotFound)
                << "request " << request.id << " of the program that ended";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachStepOfEitherApplication, TwoApplicationsRequestsOnRing, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace ZV_TEST_FILE_NAMESPACE
