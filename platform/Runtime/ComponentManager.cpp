/*
 * Loads components through their entry functions, drives their hooks, and resolves functions and
 * class instances for them. The free functions placed in the init record carry no context, so they
 * go through one process-wide pointer to the active manager. That pointer must be set before
 * components are loaded, or their calls back are turned down. Function rows live in a table with
 * its own lock; classes are tied to a component id, with 0 standing for the runtime.
 */
#include "Runtime/ComponentManager.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace Runtime {

namespace {

std::atomic<ComponentManager*> activeManager{nullptr};

constexpr RTS_RESULT ClassRegistrationFailed = 0xFFFFFFFFu;

// The init record's words 7 to 13: plain functions that reach the active manager.
RTS_RESULT cmRegisterApi(const RtsExternalRow* pTable, std::uintptr_t /*reserved*/, int bExternals, CMPID cmpId)
{
    // Without an active manager the call is answered with an error code instead of being
    // dereferenced.
    ComponentManager* manager = ComponentManager::active();
    return manager != nullptr ? manager->registerApi(pTable, bExternals, cmpId) : Result::NotImplemented;
}

RTS_RESULT cmGetApi(const char* pszName, PFEXTERNAL* ppfFunction, std::uint32_t signature)
{
    ComponentManager* manager = ComponentManager::active();
    if (manager == nullptr || pszName == nullptr || ppfFunction == nullptr) {
        return Result::Parameter;
    }
    *ppfFunction = manager->functions().find(pszName, signature);
    // A miss has already written null to the caller's pointer, so an old value there does not
    // survive a failed lookup.
    return *ppfFunction != nullptr ? Result::Ok : Result::Failed;
}

RTS_RESULT cmCallHook(std::uint32_t /*hook*/, std::uint32_t /*param1*/, std::uint32_t /*param2*/)
{
    return Result::NotImplemented;
}

RTS_RESULT cmRegisterClass(CMPID cmpId, CLASSID classId)
{
    ComponentManager* manager = ComponentManager::active();
    return manager != nullptr ? manager->registerClass(cmpId, classId) : ClassRegistrationFailed;
}

IBase* cmCreateInstance(CLASSID classId, RTS_RESULT* pResult)
{
    ComponentManager* manager = ComponentManager::active();
    if (manager == nullptr) {
        // The result pointer may be null or the marker value 1; neither is an address that can be
        // written.
        if (pResult != nullptr && !isNoReference(pResult)) {
            *pResult = Result::NoObject;
        }
        return nullptr;
    }
    return manager->createInstance(classId, pResult);
}

RTS_RESULT cmRegisterApi2(const char* pszName, PFEXTERNAL pfFunction, int /*bExternal*/, std::uint32_t signature,
                          std::uint32_t version)
{
    ComponentManager* manager = ComponentManager::active();
    if (manager == nullptr) {
        return Result::NotImplemented;
    }
    // Wraps the single function as a table with its terminator, so the checks of registerTable
    // apply. It is stored under component 0, so unloading a component with another id leaves it in
    // place.
    const RtsExternalRow rows[2] = {{pfFunction, pszName, signature, version}, ExternalsEnd};
    return manager->functions().registerTable(rows, 0);
}

RTS_RESULT cmGetApi2(const char* pszName, PFEXTERNAL* ppfFunction, int /*bExternal*/, std::uint32_t signature,
                     std::uint32_t /*version*/)
{
    return cmGetApi(pszName, ppfFunction, signature);
}

} // namespace

RTS_RESULT FunctionTable::registerTable(const RtsExternalRow* table, CMPID component)
{
    if (table == nullptr) {
        return Result::Parameter;
    }
    // Rows are gathered and checked here first, so a bad row further down leaves the table
    // untouched.
    std::vector<Function> rows;
    std::set<std::pair<std::string, std::uint32_t>> keys;
    for (const RtsExternalRow* row = table; !isExternalsEnd(*row); ++row) {
        if (row->pszName == nullptr || row->pszName[0] == '\0' || row->pfFunction == nullptr) {
            return Result::Parameter;
        }
        // The key is name plus signature: the same name with two different hashes is accepted, the
        // same pair twice is not.
        if (!keys.emplace(row->pszName, row->ulSignature).second) {
            return Result::Failed;
        }
        rows.push_back(Function{row->pszName, row->ulSignature, row->ulVersion, component, row->pfFunction});
    }
    // Held from the check through the insertion, so no other thread can take one of the keys in
    // between.
    std::unique_lock lock(mutex_);
    for (const Function& function : rows) {
        if (functions_.count({function.name, function.signature}) != 0) {
            return Result::Failed;
        }
    }
    for (Function& function : rows) {
        // The key copies the name before the row is moved into the map, which empties the
        // original.
        auto key = std::make_pair(function.name, function.signature);
        order_.push_back(key);
        functions_.emplace(std::move(key), std::move(function));
    }
    return Result::Ok;
}

void FunctionTable::removeComponent(CMPID component)
{
    std::unique_lock lock(mutex_);
    std::erase_if(functions_, [component](const auto& entry) { return entry.second.component == component; });
    // Must follow the erase above, because it drops the keys that are no longer in the map.
    std::erase_if(order_, [this](const auto& key) { return functions_.count(key) == 0; });
}

void FunctionTable::clear()
{
    std::unique_lock lock(mutex_);
    functions_.clear();
    order_.clear();
}

PFEXTERNAL FunctionTable::find(std::string_view name, std::uint32_t signature) const
{
    std::shared_lock lock(mutex_);
    // The map is keyed by an owning string, so the view is copied for the search.
    const auto found = functions_.find(std::make_pair(std::string(name), signature));
    return found != functions_.end() ? found->second.function : nullptr;
}

bool FunctionTable::lookup(std::string_view name, std::uint32_t signature, Function& out) const
{
    std::shared_lock lock(mutex_);
    const auto found = functions_.find(std::make_pair(std::string(name), signature));
    if (found == functions_.end()) {
        return false;
    }
    // Copied under the lock, so the caller's row stays valid after the component is removed.
    out = found->second;
    return true;
}

std::size_t FunctionTable::size() const
{
    std::shared_lock lock(mutex_);
    return functions_.size();
}

std::size_t FunctionTable::countOf(CMPID component) const
{
    std::shared_lock lock(mutex_);
    return static_cast<std::size_t>(std::count_if(functions_.begin(), functions_.end(),
                                                  [component](const auto& entry) { return entry.second.component == component; }));
}

std::vector<FunctionTable::Function> FunctionTable::functionsOf(CMPID component) const
{
    std::shared_lock lock(mutex_);
    std::vector<Function> result;
    for (const auto& key : order_) {
        // at() relies on order_ and functions_ holding the same keys, which the methods that
        // change them keep true under the exclusive lock.
        const Function& function = functions_.at(key);
        if (function.component == component) {
            result.push_back(function);
        }
    }
    return result;
}

ComponentManager::~ComponentManager()
{
    // Unloading comes first, since exit hooks may still call the init record's functions and these
    // need the active manager.
    unload();
    deactivate();
}

ComponentManager* ComponentManager::active() { return activeManager.load(); }

void ComponentManager::activate() { activeManager.store(this); }

void ComponentManager::deactivate()
{
    ComponentManager* expected = this;
    // Clears the pointer only if it still names this manager. If A was active and B took over,
    // destroying A leaves B active.
    activeManager.compare_exchange_strong(expected, nullptr);
}

void ComponentManager::fillManagerWords(tagINIT_STRUCT& init)
{
    init.pfCMRegisterAPI = cmRegisterApi;
    init.pfCMGetAPI = cmGetApi;
    init.pfCMCallHook = cmCallHook;
    init.pfCMRegisterClass = cmRegisterClass;
    init.pfCMCreateInstance = cmCreateInstance;
    init.pfCMRegisterAPI2 = cmRegisterApi2;
    init.pfCMGetAPI2 = cmGetApi2;
}

RTS_RESULT ComponentManager::load(std::span<const ComponentEntry> components)
{
    // Loading replaces what was loaded before, so the exit hooks of the old components run first.
    unload();
    RTS_RESULT firstFailure = Result::Ok;
    components_.clear();
    components_.reserve(components.size());
    for (const ComponentEntry& entry : components) {
        LoadedComponent component;
        component.name = entry.name != nullptr ? entry.name : "";
        // Filled in before the entry is called, so the entry can already register classes through
        // these functions.
        fillManagerWords(component.init);
        component.entryResult = entry.entry != nullptr ? entry.entry(&component.init) : Result::NotImplemented;
        // The hook is called without a null check below and in unload(), so a component lacking
        // one is treated as failed.
        if (component.entryResult == Result::Ok && component.init.pfHookFunction == nullptr) {
            component.entryResult = Result::NotImplemented;
        }
        if (component.entryResult != Result::Ok) {
            if (firstFailure == Result::Ok) {
                firstFailure = component.entryResult;
            }
            // Classes it may have registered before failing are not its.
            std::erase_if(classes_, [&](const auto& item) {
                // Runtime classes carry component 0. Without the first test, a failed component
                // whose id is still 0 would take them all away.
                return item.second.component != 0 && item.second.component == component.init.CmpId;
            });
            continue;
        }
        // The record moves into the vector, so the address the entry received is not where it
        // lives afterwards.
        components_.push_back(std::move(component));
    }
    // Set even if no component passed, and before the export calls, so a later unload() does its
    // cleanup.
    loaded_ = true;
    for (LoadedComponent& component : components_) {
        // Export and import results are recorded but neither stop the load nor change its return
        // value. With A before B in the list, A imports before B has exported.
        component.exportResult =
            component.init.pfExportFunctions != nullptr ? component.init.pfExportFunctions() : Result::NotImplemented;
        component.importResult =
            component.init.pfImportFunctions != nullptr ? component.init.pfImportFunctions() : Result::NotImplemented;
    }
    // The hook is the outer loop: all components finish one hook before the next begins, so a
    // later hook can build on what others did in an earlier one.
    for (const std::uint32_t hook : Hook::InitHooks) {
        for (LoadedComponent& component : components_) {
            component.init.pfHookFunction(hook, 0, 0);
        }
    }
    return firstFailure;
}

void ComponentManager::unload()
{
    if (!loaded_) {
        return;
    }
    for (const std::uint32_t hook : Hook::ExitHooks) {
        // With components A and B and two hooks, the order is B, A for the first hook and then B,
        // A for the second.
        for (auto component = components_.rbegin(); component != components_.rend(); ++component) {
            component->init.pfHookFunction(hook, 0, 0);
        }
    }
    // Done after the last exit hook, so functions and classes can still be looked up while
    // components shut down.
    for (const LoadedComponent& component : components_) {
        functions_.removeComponent(component.init.CmpId);
        std::erase_if(classes_, [&](const auto& item) { return item.second.component == component.init.CmpId; });
    }
    interfaceTables_.clear();
    components_.clear();
    loaded_ = false;
}

void ComponentManager::addRuntimeClass(CLASSID classId, ClassFactory factory)
{
    // Assignment replaces an existing class of that id, whoever registered it, unlike
    // registerClass, which keeps the first.
    classes_[classId] = Class{0, std::move(factory)};
}

void ComponentManager::removeClass(CLASSID classId) { classes_.erase(classId); }

bool ComponentManager::hasClass(CLASSID classId) const { return classes_.count(classId) != 0; }

RTS_RESULT ComponentManager::registerClass(CMPID component, CLASSID classId)
{
    // Injected refusals come before the lookup, so even a repeated registration that would pass is
    // turned down.
    if (classRefusals_ > 0) {
        --classRefusals_;
        return ClassRegistrationFailed;
    }
    const auto found = classes_.find(classId);
    if (found != classes_.end()) {
        // Repeating a registration is harmless for the owning component; another component asking
        // for the same id fails.
        return found->second.component == component ? Result::Ok : ClassRegistrationFailed;
    }
    // The factory stays empty: instances of this class come from the component's own create
    // function, found through its id.
    classes_.emplace(classId, Class{component, {}});
    return Result::Ok;
}

RTS_RESULT ComponentManager::registerApi(const RtsExternalRow* table, int bExternals, CMPID component)
{
    // Takes effect before the table is looked at, so a refused call registers no rows and gives
    // the result set with the refusal.
    if (apiRefusals_ > 0) {
        --apiRefusals_;
        return apiRefusalResult_;
    }
    if (table == nullptr) {
        return Result::Parameter;
    }
    if (bExternals != 0) {
        return functions_.registerTable(table, component);
    }
    // Interface tables are only counted, not stored: their functions cannot be found by name. Two
    // tables of 3 and 4 rows from one component leave 7 under its id.
    std::size_t rows = 0;
    for (const RtsExternalRow* row = table; !isExternalsEnd(*row); ++row) {
        ++rows;
    }
    interfaceTables_[component] += rows;
    return Result::Ok;
}

ComponentManager::LoadedComponent* ComponentManager::componentOf(CMPID component)
{
    for (LoadedComponent& loaded : components_) {
        // Returns the first match. The pointer refers into the vector and is good until components
        // are loaded or unloaded.
        if (loaded.init.CmpId == component) {
            return &loaded;
        }
    }
    return nullptr;
}

IBase* ComponentManager::createInstance(CLASSID classId, RTS_RESULT* pResult)
{
    // Lets every early exit report its result without repeating the test for a pointer that cannot
    // be written.
    auto answer = [pResult](RTS_RESULT result) {
        if (pResult != nullptr && !isNoReference(pResult)) {
            *pResult = result;
        }
    };
    const auto found = classes_.find(classId);
    if (found == classes_.end()) {
        answer(Result::NoObject);
        return nullptr;
    }
    if (found->second.component == 0) {
        // An empty factory is tested first, because calling an empty std::function throws.
        IBase* object = found->second.factory ? found->second.factory() : nullptr;
        // The reference added here belongs to the caller, who has to release it. With the marker 1
        // the object is handed over without one.
        if (object != nullptr && !isNoReference(pResult)) {
            object->AddRef(object);
        }
        answer(object != nullptr ? Result::Ok : Result::NoObject);
        return object;
    }
    // A class registered from within an entry has no component in the list yet, so creating an
    // instance at that point gives NoObject.
    LoadedComponent* component = componentOf(found->second.component);
    if (component == nullptr || component->init.pfCreateInstance == nullptr) {
        answer(Result::NoObject);
        return nullptr;
    }
    // The pointer is passed on as it came, marker included, so reporting the result is left to the
    // component.
    return component->init.pfCreateInstance(classId, pResult);
}

} // namespace Runtime
