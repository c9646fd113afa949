#pragma once

// The Sercos commands of the VxWorks shell: parameter access of one slave, phase control,
// test devices and the bus's diagnostics. They print to standard output, and no failure
// leaves them. A write or procedure command the slave refuses ends with one line naming the
// result: "... failed with result -7004 (the operation data is read-only)"; a command that
// fails otherwise says so in one line with the failure in the user's words (describeFailure),
// "driveSlaveCreate failed (...)" ("Error ..." for safeLogicSercosSlaveCreate).

#include <cstdint>

namespace DeviceAPI {
class DeviceFacadeIf;
}

namespace Sercos::Master {

class SercosMasterFacadeIf;

namespace SercosShell {

// The facades the commands use. Until set (or after a reset to null) they are those of
// the module's facade controller. Tests hand in their own.
void setFacades(SercosMasterFacadeIf* master, DeviceAPI::DeviceFacadeIf* devices) noexcept;

// What a failed result of the slave's service channel means, as the commands name it beside
// the code; null for a code without a meaning here.
const char* serviceChannelResultMeaning(std::int32_t result) noexcept;

// The same for the result of a procedure command, which ends with -1001 both when the slave
// has no such IDN and when the IDN is no procedure command (`noProcedureCommand`: its
// attribute, read, lacks the procedure command bit).
const char* procedureCommandResultMeaning(std::int32_t result, bool noProcedureCommand) noexcept;

} // namespace SercosShell
} // namespace Sercos::Master

extern "C" {

void sercosReadSupportedIDNsExt(unsigned int topologicalAddress);
void tryWriteExt(unsigned int topologicalAddress);
void sercosReadIDNExt(unsigned int topologicalAddress, char type, unsigned int number, unsigned int instance,
                      unsigned int element);
// A length above the 12 bytes of the three data words is refused: nothing is written.
void sercosWriteIDNExt(unsigned int topologicalAddress, char type, unsigned int number, unsigned int instance,
                       unsigned int element, unsigned int length, unsigned int data0, unsigned int data1,
                       unsigned int data2);
void sercosExecuteProcedureCommandEXT(unsigned int topologicalAddress, char type, unsigned int number,
                                      unsigned int instance, unsigned int element, unsigned int timeoutMs);

void setDesiredPhaseExt(int phase);
int getPhaseExt();
void safeLogicSercosSlaveCreate();
// A bus device at topological address 1 with safe modules 4 and 5 (safety addresses 2 and
// 3) and a safety logic controller at topological address 2.
void addSafeNodeToSlave();
void driveSlaveCreate();
void showSercosInterrupt();
void checkAndClearSercosMasterInterruptHandler();
void showActiveSercosConnections();
void showNatRules();
void showInterruptTime();
void showSerocsIdleTime();
void getSercosMasterIp();
void showCommErrCounters();
void showMotionTaskCpuLoad();
}
