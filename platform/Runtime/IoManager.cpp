/*
 * Turns a written-down IoConfiguration into the linked connector and parameter records that
 * drivers walk through, keeps the registered drivers and copies channel bits between driver memory
 * and IEC addresses. configure builds the records in containers that point into each other;
 * updateConfiguration then hands the connector list to the drivers in turn. driversMutex_ covers
 * the driver set, its order and the properties. The configuration has no lock, so configure and
 * clearConfiguration must not run while others use its connectors or parameters.
 */
#include "Runtime/IoManager.hpp"

#include "Runtime/CmpIoDrv.hpp"
#include "Runtime/CmpItf.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Runtime {

std::size_t IoConfiguration::addConnector(std::uint16_t type, std::optional<std::size_t> parent)
{
    // Since a parent must already exist, following parents ends at a connector without one; no
    // cycle can be built.
    if (parent && *parent >= connectors_.size()) {
        throw std::out_of_range("IoConfiguration: a parent must be an earlier connector");
    }
    connectors_.push_back(Connector{type, parent, {}});
    return connectors_.size() - 1;
}

void IoConfiguration::addParameter(std::size_t connector, std::uint32_t id, const void* value, std::size_t size)
{
    if (connector >= connectors_.size()) {
        throw std::out_of_range("IoConfiguration: no such connector");
    }
    // The limit comes from wSize, which configure fills with the size in bits: 8191 bytes give
    // 65528 and pass, 8192 give 65536 and are refused.
    if (size * 8 > 0xFFFFu) {
        throw std::length_error("IoConfiguration: a parameter's size in bits fits 16 bits");
    }
    Parameter parameter{id, std::vector<std::uint8_t>(size, 0)};
    if (value != nullptr && size > 0) {
        std::memcpy(parameter.value.data(), value, size);
    }
    connectors_[connector].parameters.push_back(std::move(parameter));
}

void IoConfiguration::addIntParameter(std::size_t connector, std::uint32_t id, std::uint32_t value, std::size_t size)
{
    std::uint8_t bytes[4] = {};
    std::memcpy(bytes, &value, sizeof bytes);
    std::vector<std::uint8_t> field(size, 0);
    // Takes the first bytes of the value as they lie in memory. On a little-endian machine
    // 0x12345678 with size 2 is stored as 78 56; with size 8 the four bytes are followed by four
    // zeros.
    std::memcpy(field.data(), bytes, std::min<std::size_t>(size, sizeof bytes));
    addParameter(connector, id, field.data(), size);
}

void IoConfiguration::addStringParameter(std::size_t connector, std::uint32_t id, std::string_view text,
                                         std::size_t fieldSize)
{
    std::vector<std::uint8_t> field(fieldSize, 0);
    std::memcpy(field.data(), text.data(), std::min(text.size(), fieldSize));
    addParameter(connector, id, field.data(), fieldSize);
}

void IoManager::configure(const IoConfiguration& configuration)
{
    clearConfiguration();
    const auto& specs = configuration.connectors();
    // Sized in full before any address is taken: pFather points into connectors_, and growing it
    // later could move the connectors away from those pointers.
    connectors_.resize(specs.size());
    parameters_.resize(specs.size());
    for (std::size_t index = 0; index < specs.size(); ++index) {
        const IoConfiguration::Connector& spec = specs[index];
        std::vector<tagIoConfigParameter>& parameters = parameters_[index];
        parameters.reserve(spec.parameters.size());
        for (const IoConfiguration::Parameter& parameterSpec : spec.parameters) {
            // A deque keeps its elements in place when it grows at the end, so the pValue pointers
            // set for earlier parameters stay good. The bytes are a copy, so the configuration
            // passed in may go away after the call.
            std::vector<std::uint8_t>& value = values_.emplace_back(parameterSpec.value);
            tagIoConfigParameter parameter{};
            parameter.dwParameterId = parameterSpec.id;
            parameter.pValue = value.empty() ? nullptr : value.data();
            parameter.wSize = static_cast<std::uint16_t>(value.size() * 8);
            parameters.push_back(parameter);
        }
        tagIoConfigConnector& connector = connectors_[index];
        connector.wType = spec.type;
        connector.nCountParameter = static_cast<int>(parameters.size());
        connector.pParameterList = parameters.empty() ? nullptr : parameters.data();
        connector.pFather = spec.parent ? &connectors_[*spec.parent] : nullptr;
    }
}

void IoManager::clearConfiguration()
{
    connectors_.clear();
    parameters_.clear();
    values_.clear();
}

tagIoConfigConnector* IoManager::connector(std::size_t index)
{
    return index < connectors_.size() ? &connectors_[index] : nullptr;
}

tagIoConfigParameter* IoManager::parameter(std::size_t connector, std::uint32_t id)
{
    return IoMgrConfigGetParameter(this->connector(connector), id);
}

bool IoManager::isRegistered(IBase* pIoDrv) const
{
    std::lock_guard lock(driversMutex_);
    return drivers_.count(pIoDrv) != 0;
}

std::size_t IoManager::registeredCount() const
{
    std::lock_guard lock(driversMutex_);
    return drivers_.size();
}

std::uint32_t IoManager::driverProperties(IBase* pIoDrv) const
{
    std::lock_guard lock(driversMutex_);
    const auto found = properties_.find(pIoDrv);
    return found != properties_.end() ? found->second : 0;
}

RTS_RESULT IoManager::IoMgrGetConnectorList(tagIoConfigConnector** ppConnectorList, int* pnCount)
{
    if (ppConnectorList == nullptr || pnCount == nullptr) {
        return Result::Parameter;
    }
    *ppConnectorList = connectors_.empty() ? nullptr : connectors_.data();
    *pnCount = static_cast<int>(connectors_.size());
    // Without a configuration the answer is Result::Failed, yet the outputs are already set to
    // null and 0, which is what updateConfiguration goes on with.
    return connectors_.empty() ? Result::Failed : Result::Ok;
}

tagIoConfigConnector* IoManager::IoMgrConfigGetFirstConnector(tagIoConfigConnector* pList, int nCount,
                                                              std::uint16_t wType)
{
    if (pList == nullptr) {
        return nullptr;
    }
    for (int index = 0; index < nCount; ++index) {
        if (pList[index].wType == wType) {
            return &pList[index];
        }
    }
    return nullptr;
}

tagIoConfigConnector* IoManager::IoMgrConfigGetNextConnector(tagIoConfigConnector* pList, int nCount,
                                                             tagIoConfigConnector* pCurrent, std::uint16_t wType)
{
    if (pList == nullptr || pCurrent == nullptr || nCount <= 0) {
        return nullptr;
    }
    // Compared as addresses in the list only: a connector outside it has no next one.
    const auto begin = reinterpret_cast<std::uintptr_t>(pList);
    const auto current = reinterpret_cast<std::uintptr_t>(pCurrent);
    // An address below the list would wrap around in the subtraction, so it is sorted out first;
    // the remainder then refuses a pointer into the middle of an element.
    if (current < begin || (current - begin) % sizeof(tagIoConfigConnector) != 0) {
        return nullptr;
    }
    const std::uintptr_t position = (current - begin) / sizeof(tagIoConfigConnector);
    if (position >= static_cast<std::uintptr_t>(nCount)) {
        return nullptr;
    }
    // Starts behind the current one: for an address two elements into the list, position is 2 and
    // the search begins at 3, so repeated calls visit each connector of the type once.
    for (int index = static_cast<int>(position) + 1; index < nCount; ++index) {
        if (pList[index].wType == wType) {
            return &pList[index];
        }
    }
    return nullptr;
}

tagIoConfigConnector* IoManager::IoMgrConfigGetParentConnector(tagIoConfigConnector* pConnector)
{
    return pConnector != nullptr ? pConnector->pFather : nullptr;
}

tagIoConfigParameter* IoManager::IoMgrConfigGetParameter(tagIoConfigConnector* pConnector,
                                                         std::uint32_t dwParameterId)
{
    if (pConnector == nullptr || pConnector->pParameterList == nullptr) {
        return nullptr;
    }
    // With an id that occurs twice, the first parameter in the list wins.
    for (int index = 0; index < pConnector->nCountParameter; ++index) {
        if (pConnector->pParameterList[index].dwParameterId == dwParameterId) {
            return &pConnector->pParameterList[index];
        }
    }
    return nullptr;
}

void* IoManager::IoMgrConfigGetParameterValuePointer(tagIoConfigParameter* pParameter, RTS_RESULT* pResult)
{
    const bool ok = pParameter != nullptr && pParameter->pValue != nullptr;
    if (pResult != nullptr) {
        *pResult = ok ? Result::Ok : Result::Parameter;
    }
    return ok ? pParameter->pValue : nullptr;
}

const char* IoManager::IoMgrConfigGetParameterValueString(tagIoConfigParameter* pParameter, std::uint32_t* pnLength,
                                                          RTS_RESULT* pResult)
{
    void* value = IoMgrConfigGetParameterValuePointer(pParameter, pResult);
    // The length is that of the whole field with its zero padding: a 16-byte field holding "abc"
    // reports 16. A text that fills the field has no terminator, so callers must go by this
    // length.
    if (pnLength != nullptr) {
        *pnLength = value != nullptr ? pParameter->wSize / 8u : 0u;
    }
    return static_cast<const char*>(value);
}

void IoManager::copyBits(const void* source, std::size_t sourceBit, void* target, std::size_t targetBit,
                         std::size_t bits) noexcept
{
    const auto* from = static_cast<const std::uint8_t*>(source);
    auto* to = static_cast<std::uint8_t*>(target);
    // Whole bytes on both sides go in one memmove, which also allows the areas to overlap.
    if (sourceBit % 8 == 0 && targetBit % 8 == 0 && bits % 8 == 0) {
        std::memmove(to + targetBit / 8, from + sourceBit / 8, bits / 8);
        return;
    }
    // Bits count from the lowest of each byte, and target bits outside the range keep their value.
    // For two bits from source bit 3 to target bit 9, bits 3 and 4 of byte 0 land in bits 1 and 2
    // of byte 1, so a source of 0x18 sets 0x06 there.
    for (std::size_t bit = 0; bit < bits; ++bit) {
        const std::size_t s = sourceBit + bit;
        const std::size_t t = targetBit + bit;
        const bool set = ((from[s / 8] >> (s % 8)) & 1u) != 0;
        const auto mask = static_cast<std::uint8_t>(1u << (t % 8));
        to[t / 8] = set ? static_cast<std::uint8_t>(to[t / 8] | mask) : static_cast<std::uint8_t>(to[t / 8] & ~mask);
    }
}

namespace {

// The channel's bits lie within its parameter (when it names one).
bool channelFits(const tagIoConfigChannelMap& channel)
{
    // A channel at bit offset 12 with 8 bits needs 20, so a 16-bit parameter refuses it and a
    // 32-bit one takes it. Without a parameter there is no size to check against.
    return channel.pParameter == nullptr ||
           static_cast<std::uint32_t>(channel.wParameterBitOffset) + channel.wSize <= channel.pParameter->wSize;
}

} // namespace

RTS_RESULT IoManager::IoMgrCopyInput(tagIoConfigChannelMap* pChannel, void* pDriverAddress)
{
    if (pChannel == nullptr || pDriverAddress == nullptr || pChannel->pbyIecAddress == nullptr) {
        return Result::Parameter;
    }
    if (!channelFits(*pChannel)) {
        return Result::OutOfLimits;
    }
    // wParameterBitOffset counts within the driver's area and wIecAddressBitOffset from
    // pbyIecAddress; IoMgrCopyOutput uses the same pairs with source and target swapped.
    copyBits(pDriverAddress, pChannel->wParameterBitOffset, pChannel->pbyIecAddress, pChannel->wIecAddressBitOffset,
             pChannel->wSize);
    return Result::Ok;
}

RTS_RESULT IoManager::IoMgrCopyOutput(tagIoConfigChannelMap* pChannel, void* pDriverAddress)
{
    if (pChannel == nullptr || pDriverAddress == nullptr || pChannel->pbyIecAddress == nullptr) {
        return Result::Parameter;
    }
    if (!channelFits(*pChannel)) {
        return Result::OutOfLimits;
    }
    copyBits(pChannel->pbyIecAddress, pChannel->wIecAddressBitOffset, pDriverAddress, pChannel->wParameterBitOffset,
             pChannel->wSize);
    return Result::Ok;
}

RTS_RESULT IoManager::IoMgrConfigSetDriverHandle(tagIoConfigConnector* pConnector, RTS_HANDLE hIoDrv)
{
    if (pConnector == nullptr) {
        return Result::Parameter;
    }
    pConnector->hIoDrv = hIoDrv;
    return Result::Ok;
}

RTS_RESULT IoManager::IoMgrSetDriverProperties(IBase* pIoDrv, std::uint32_t dwProperties)
{
    if (pIoDrv == nullptr) {
        return Result::Parameter;
    }
    std::lock_guard lock(driversMutex_);
    properties_[pIoDrv] = dwProperties;
    return Result::Ok;
}

RTS_RESULT IoManager::IoMgrConfigSetDiagnosis(tagIoConfigConnector* pConnector, std::uint32_t dwFlags)
{
    if (pConnector == nullptr) {
        return Result::Parameter;
    }
    // Adds to the flags already set: 0x1 with 0x4 becomes 0x5, and IoMgrConfigResetDiagnosis with
    // 0x1 then leaves 0x4.
    pConnector->dwFlags |= dwFlags;
    return Result::Ok;
}

RTS_RESULT IoManager::IoMgrConfigResetDiagnosis(tagIoConfigConnector* pConnector, std::uint32_t dwFlags)
{
    if (pConnector == nullptr) {
        return Result::Parameter;
    }
    pConnector->dwFlags &= ~dwFlags;
    return Result::Ok;
}

RTS_RESULT IoManager::IoMgrRegisterInstance(IBase* pIoDrv, std::uintptr_t /*reserved*/)
{
    if (pIoDrv == nullptr) {
        return Result::Parameter;
    }
    std::lock_guard lock(driversMutex_);
    // The set refuses duplicates and registrationOrder_ keeps the sequence; only a real insertion
    // is appended, so that updateConfiguration asks no driver twice.
    if (drivers_.insert(pIoDrv).second) {
        registrationOrder_.push_back(pIoDrv);
    }
    return Result::Ok;
}

RTS_RESULT IoManager::IoMgrUnregisterInstance(IBase* pIoDrv)
{
    std::lock_guard lock(driversMutex_);
    properties_.erase(pIoDrv);
    registrationOrder_.erase(std::remove(registrationOrder_.begin(), registrationOrder_.end(), pIoDrv),
                             registrationOrder_.end());
    return drivers_.erase(pIoDrv) != 0 ? Result::Ok : Result::Parameter;
}

std::size_t IoManager::updateConfiguration()
{
    std::vector<IBase*> drivers;
    {
        std::lock_guard lock(driversMutex_);
        // Works on a copy so that the mutex is free during the calls: a driver that registers or
        // unregisters from IIoDrvUpdateConfiguration would otherwise lock it a second time. Such
        // changes count from the next update on.
        drivers = registrationOrder_;
    }
    tagIoConfigConnector* list = nullptr;
    int count = 0;
    IoMgrGetConnectorList(&list, &count);
    std::size_t asked = 0;
    for (IBase* base : drivers) {
        auto* const driver =
            static_cast<ICmpIoDrv*>(base->QueryInterface(base, InterfaceId::CmpIoDrv, noReference()));
        // A driver that does not offer the ICmpIoDrv interface is passed over and not counted.
        if (driver != nullptr) {
            driver->IIoDrvUpdateConfiguration(list, count);
            ++asked;
        }
    }
    return asked;
}

} // namespace Runtime
