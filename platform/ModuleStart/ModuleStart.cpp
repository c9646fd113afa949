/*
 * Keeps a process-wide list of start objects, which add themselves on construction and leave on
 * destruction, and runs a module's start sequence at most once to completion.
 */
#include "ModuleStart/ModuleStart.hpp"

#include <algorithm>

namespace {

std::vector<ModuleStart*>& modules()
{
    // Built on first use and never freed, so static start objects can register and unregister
    // whatever the order of static construction and destruction.
    static auto* list = new std::vector<ModuleStart*>;
    return *list;
}

} // namespace

ModuleStart::ModuleStart(int slot, std::uint32_t version, const char* name, const char* buildDate)
    : slot_(slot), version_(version), name_(name != nullptr ? name : ""), buildDate_(buildDate != nullptr ? buildDate : "")
{
    modules().push_back(this);
}

ModuleStart::~ModuleStart()
{
    auto& list = modules();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

int ModuleStart::ProcessMain()
{
    if (started_) {
        return -1;
    }
    Init_CrashLog(true);
    Init_FactorySettings(true);
    Init_Fs(true);
    Init_LedManager(true);
    Init_PlcHw(true);
    Init_Reboot(true);
    Init_Rtc(true);
    Init_Script(true);
    Init_Specific(true);
    Init_SystLog(true);
    Start();
    // Set last: isStarted() still reads false inside the Init_* steps and Start().
    started_ = true;
    return 0;
}

const std::vector<ModuleStart*>& ModuleStart::loaded() { return modules(); }

ModuleStart* ModuleStart::find(const std::string& name)
{
    // With duplicate names the earliest constructed wins.
    for (ModuleStart* module : modules()) {
        if (module->getName() == name) {
            return module;
        }
    }
    return nullptr;
}
