#pragma once

// The stand-in of the runtime's component manager: it loads the components of a list
// through their entries and calls their hooks in the runtime's order, keeps the table of
// every external function by name and signature hash, and creates instances of runtime
// classes and of the components' classes.
//
// The init record's functions are plain C functions; they reach the manager that is active
// (ComponentManager::active()), which PlcRuntime sets while it lives.

#include "Runtime/CmpItf.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Runtime {

// One component of the list: its name and its entry ("<name>__Entry").
struct ComponentEntry {
    const char* name;
    PF_COMPONENT_ENTRY entry;
};

// Every external of every component by (name, signature hash).
class FunctionTable {
public:
    struct Function {
        std::string name;
        std::uint32_t signature = 0;
        std::uint32_t version = 0;
        CMPID component = 0;
        PFEXTERNAL function = nullptr;
    };

    // Registers the rows up to the terminator. All or nothing: 2 for a null table or a row
    // without name or function, 1 when a row's (name, hash) is there already or twice in
    // the table.
    RTS_RESULT registerTable(const RtsExternalRow* table, CMPID component);
    void removeComponent(CMPID component);
    void clear();

    // The function of that name and hash; null for an unknown name or a wrong hash.
    PFEXTERNAL find(std::string_view name, std::uint32_t signature) const;
    // The whole row, copied; false when there is none.
    bool lookup(std::string_view name, std::uint32_t signature, Function& out) const;
    std::size_t size() const;
    std::size_t countOf(CMPID component) const;
    // The rows of a component in registration order.
    std::vector<Function> functionsOf(CMPID component) const;

private:
    mutable std::shared_mutex mutex_;
    std::map<std::pair<std::string, std::uint32_t>, Function, std::less<>> functions_;
    std::vector<std::pair<std::string, std::uint32_t>> order_;
};

class ComponentManager {
public:
    // The object of a runtime class; the manager adds the caller's reference (unless the
    // result pointer is 1).
    using ClassFactory = std::function<IBase*()>;

    struct LoadedComponent {
        std::string name;
        tagINIT_STRUCT init{};
        RTS_RESULT entryResult = 0;
        RTS_RESULT exportResult = 0;
        RTS_RESULT importResult = 0;
    };

    ComponentManager() = default;
    ComponentManager(const ComponentManager&) = delete;
    ComponentManager& operator=(const ComponentManager&) = delete;
    ~ComponentManager();

    // The manager the init record's functions reach; null when none is active.
    static ComponentManager* active();
    void activate();
    void deactivate();

    // The entry of each component in list order, then export and import of each, then the
    // init hooks for all. A component whose entry fails (non-zero, or a null entry) is
    // left out of the rest; the first such result is returned, 0 when all entries passed.
    RTS_RESULT load(std::span<const ComponentEntry> components);
    // The exit hooks for all components in reverse order; then their functions and classes
    // are gone. Nothing when nothing is loaded.
    void unload();
    bool isLoaded() const { return loaded_; }
    const std::vector<LoadedComponent>& components() const { return components_; }

    FunctionTable& functions() { return functions_; }
    const FunctionTable& functions() const { return functions_; }

    // Runtime classes (not a component's): the factory gives the object.
    void addRuntimeClass(CLASSID classId, ClassFactory factory);
    void removeClass(CLASSID classId);
    bool hasClass(CLASSID classId) const;

    // Component classes: 0, or 0xFFFFFFFF when the class id is taken or refused.
    RTS_RESULT registerClass(CMPID component, CLASSID classId);
    // A table of externals (bExternals 1) or interfaces (0); 0 or the failure.
    RTS_RESULT registerApi(const RtsExternalRow* table, int bExternals, CMPID component);
    // An instance of a runtime class or of a component's class (through the component's
    // CreateInstance); null for an unknown class (the result, unless null or 1, receives 12).
    IBase* createInstance(CLASSID classId, RTS_RESULT* pResult);

    // Test hooks: the next `count` class or table registrations fail.
    void refuseClassRegistrations(unsigned int count = 1) { classRefusals_ += count; }
    void refuseApiRegistrations(RTS_RESULT result, unsigned int count = 1)
    {
        apiRefusals_ += count;
        apiRefusalResult_ = result;
    }

    // What the init record's words 7 to 13 hold.
    static void fillManagerWords(tagINIT_STRUCT& init);

private:
    struct Class {
        CMPID component = 0; // 0 for a runtime class
        ClassFactory factory;
    };

    LoadedComponent* componentOf(CMPID component);

    FunctionTable functions_;
    std::map<CLASSID, Class> classes_;
    std::vector<LoadedComponent> components_;
    std::map<CMPID, std::size_t> interfaceTables_;
    bool loaded_ = false;
    unsigned int classRefusals_ = 0;
    unsigned int apiRefusals_ = 0;
    RTS_RESULT apiRefusalResult_ = 1;
};

} // namespace Runtime
