#pragma once

// The platform's module-start framework: a loadable module defines one static start
// object; the loader finds it by name and runs ProcessMain, which runs the Init_* steps
// in order and then Start.

#include <cstdint>
#include <string>
#include <vector>

class NodeL;

class Node {
public:
    virtual ~Node() = default;
    virtual void* GetAddr() { return this; }
};

class NodeL : public Node {};

class NodeDL : public NodeL {
public:
    virtual void SetPrevious(NodeL* previous) { previous_ = previous; }
    virtual NodeL* GetPrevious() { return previous_; }

private:
    NodeL* previous_ = nullptr;
};

class OsStart : public NodeDL {
public:
    virtual int ProcessMain() = 0;
    virtual int Suspend() { return 0; }
    virtual void StartSupervision() {}
    virtual void StopSupervision() {}
};

class ModuleStart : public OsStart {
public:
    ModuleStart(int slot, std::uint32_t version, const char* name, const char* buildDate);
    ~ModuleStart() override;
    ModuleStart(const ModuleStart&) = delete;
    ModuleStart& operator=(const ModuleStart&) = delete;

    // Runs every Init_* step with true, then Start(); returns 0 once the module runs,
    // -1 when it was already started.
    int ProcessMain() override;

    virtual void Init_CrashLog(bool) {}
    virtual void Init_FactorySettings(bool) {}
    virtual void Init_Fs(bool) {}
    virtual void Init_LedManager(bool) {}
    virtual void Init_PlcHw(bool) {}
    virtual void Init_Reboot(bool) {}
    virtual void Init_Rtc(bool) {}
    virtual void Init_Script(bool) {}
    virtual void Init_Specific(bool) {}
    virtual void Init_SystLog(bool) {}
    virtual void Start() {}

    int getSlot() const { return slot_; }
    std::uint32_t getVersion() const { return version_; }
    const std::string& getName() const { return name_; }
    const std::string& getBuildDate() const { return buildDate_; }
    bool isStarted() const { return started_; }

    // The start objects of all loaded modules, in load order.
    static const std::vector<ModuleStart*>& loaded();
    static ModuleStart* find(const std::string& name);

private:
    int slot_;
    std::uint32_t version_;
    std::string name_;
    std::string buildDate_;
    bool started_ = false;
};
