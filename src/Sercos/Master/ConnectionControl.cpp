/*
 * Produces and checks the 16-bit control word that accompanies a connection's data. A producer
 * calls updateConnectionControl() to advance the word in place. A consumer calls updateCycle(),
 * which works out the expected word, then whether the data is new, then whether the telegram
 * counts as lost; each step uses the result of the one before. Losses in a row are counted up to a
 * limit, at which an error is latched until a reset or restart clears it.
 */
#include "Sercos/Master/ConnectionControl.hpp"

#include "Cds/CdsLogger.hpp"
#include "Diagnostic/DiagnosticLogger.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

namespace {

constexpr int SercosTrace = 3;
constexpr unsigned int ConnectionControlErrorMessage = 192;
constexpr std::uint16_t ValidBit = 0x0001;
constexpr std::uint16_t ToggleBit = 0x0002;
constexpr std::uint16_t CounterStep = 0x1000;

bool bit(std::uint16_t word, unsigned int index) noexcept { return ((word >> index) & 1u) != 0; }

} // namespace

// The counter must advance before its lowest bit, bit 12, is copied to the toggle bit. Starting
// from 0 the word becomes 0x1003, then 0x2001, then 0x3003; 0xF003 wraps to 0x0001.
void ConnectionControl::calculateNextControlWord(std::uint16_t& word) noexcept
{
    setActive(true, word);
    incrementCounter(word);
    copyValueOfBit12ToBit1(word);
}

void ConnectionControl::setActive(bool active, std::uint16_t& word) noexcept
{
    word = static_cast<std::uint16_t>(active ? (word | ValidBit) : (word & ~ValidBit));
}

void ConnectionControl::incrementCounter(std::uint16_t& word) noexcept
{
    word = static_cast<std::uint16_t>(word + CounterStep); // the carry out of bit 15 is dropped
}

void ConnectionControl::copyValueOfBit12ToBit1(std::uint16_t& word) noexcept
{
    word = static_cast<std::uint16_t>(bit(word, 12) ? (word | ToggleBit) : (word & ~ToggleBit));
}

void ConnectionControl::toggleBit(std::uint16_t& word, std::uint8_t index) noexcept
{
    if (index < 16) {
        word = static_cast<std::uint16_t>(word ^ (1u << index));
    }
}

void ConnectionControl::updateConnectionControl()
{
    if (connectionControl_ == nullptr) {
        return;
    }
    calculateNextControlWord(*connectionControl_);
}

bool ConnectionControl::getValidBitOnConsumingConnection() const
{
    if (connectionControl_ == nullptr) {
        return false;
    }
    const bool valid = bit(word(), 0);
    if (!valid) {
        ZV_TRACE_VERBOSE(SercosTrace) << "No active. *connectionControl: " << std::hex << word();
    }
    return valid;
}

bool ConnectionControl::getValidTelegramStateViaCounter() const
{
    if (connectionControl_ == nullptr) {
        return false;
    }
    // Accepts the masked bits only when they are all clear or all set; a mixture means an invalid
    // state.
    const std::uint16_t state = static_cast<std::uint16_t>(word() & counterStateMask_);
    return state == 0 || state == counterStateMask_;
}

bool ConnectionControl::getSynchronous() const
{
    if (connectionControl_ == nullptr) {
        return false;
    }
    return ((word() ^ expected_) & counterMask_) == 0;
}

// The next cycle takes its expected word from the received one again. Unlike the two resets below,
// this leaves the control word itself alone.
void ConnectionControl::restartValidEdgeDetection()
{
    validEdgeSeen_ = false;
    error_ = false;
    consecutiveLosses_ = 0;
}

void ConnectionControl::resetConnectionControl()
{
    if (connectionControl_ != nullptr) {
        *connectionControl_ = 0;
    }
    error_ = false;
    consecutiveLosses_ = 0;
}

// Leaves the word to the next updateCycle(), whereas resetConnectionControl() clears it at once.
void ConnectionControl::requestReset()
{
    error_ = false;
    consecutiveLosses_ = 0;
    wordResetRequested_ = true;
}

void ConnectionControl::updateCycle(CommunicationType type)
{
    if (connectionControl_ == nullptr) {
        return;
    }
    // Reading and clearing the request in one step means that a request made just afterwards is
    // kept for the next cycle.
    if (wordResetRequested_.exchange(false)) {
        *connectionControl_ = 0;
    }
    newData_ = false;
    // Saves the valid bit of the previous cycle before the last line of this method overwrites it;
    // updateNewData() needs the old value.
    previousValidBit_ = lastValidBit_;
    updateExpectedConnectionControl(type);
    updateDetectedError(type);
    lastValidBit_ = bit(word(), 0);
}

void ConnectionControl::updateExpectedConnectionControl(CommunicationType type)
{
    // After the first valid telegram the expected word advances on its own, even when a telegram
    // is missing. After 0x1003 and one lost cycle it stands at 0x3003, which is what the producer
    // sends next.
    if (validEdgeSeen_) {
        calculateNextControlWord(expected_);
    } else {
        expected_ = word();
    }
    if (bit(word(), 0) || validEdgeSeen_) {
        validEdgeSeen_ = true;
        updateNewData(type);
    }
    // Must follow updateNewData(), which compares the received toggle bit with the expected word
    // of the previous cycle.
    lastExpected_ = expected_;
    if (!synchronised_) {
        lastReceived_ = word();
    }
}

void ConnectionControl::updateNewData(CommunicationType type)
{
    const std::uint16_t current = word();
    if (type == ToggleChecked) {
        // After a cycle without the valid bit there is no toggle state to compare with, so the
        // valid bit alone marks new data. Otherwise bit 1 must have changed: 0x1003 followed by
        // 0x2001 is new, a repeated 0x2001 is not.
        if (!previousValidBit_) {
            newData_ = bit(current, 0);
        } else {
            newData_ = bit(static_cast<std::uint16_t>(current ^ lastReceived_), 1);
            if (!newData_) {
                ZV_TRACE_VERBOSE(SercosTrace) << "No new data. *cControl: " << std::hex << current
                                              << " lastCControl: " << lastReceived_;
            }
        }
        return;
    }
    newData_ = bit(static_cast<std::uint16_t>(current ^ lastExpected_), 1);
    if (!newData_) {
        ZV_TRACE_VERBOSE(SercosTrace) << "No new data. *cControl: " << std::hex << current
                                      << " lastExpectedCControl: " << lastExpected_;
    }
}

// With ToggleChecked the counter is not looked at; other types need the valid bit, a consistent
// counter state and a counter equal to the expected one.
bool ConnectionControl::checkPasses(CommunicationType type) const
{
    if (type == ToggleChecked) {
        return bit(word(), 0) && newData_;
    }
    return getValidTelegramStateViaCounter() && bit(word(), 0) && getSynchronous();
}

void ConnectionControl::updateDetectedError(CommunicationType type)
{
    // A latched error also takes this branch, so a lasting failure is not counted and published
    // again every cycle.
    if (checkPasses(type) || error_) {
        synchronised_ = true;
        consecutiveLosses_ = 0;
        if (type == ToggleChecked) {
            lastReceived_ = word();
        }
        return;
    }
    reactToConnectionControlError(type);
}

void ConnectionControl::reactToConnectionControlError(CommunicationType type)
{
    const std::uint32_t losses = consecutiveLosses_ + 1;
    // With a limit of 3, the first two losses in a row are tolerated and the third latches the
    // error. Tolerated losses are counted and published too.
    if (losses < maxConsecutiveLosses_) {
        consecutiveLosses_ = losses;
    } else {
        error_ = true;
    }
    const std::uint32_t detected = ++detectedErrors_;
    if (logger_ != nullptr) {
        logger_->publishMsg(ConnectionControlErrorMessage, detected);
    }
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 Cds::MessageDictionary::ConnectionControlErrors, detected);
    ZV_TRACE_VERBOSE(SercosTrace) << "in C-Con at adr.  " << static_cast<const void*>(connectionControl_)
                                  << " with C-con value. " << word();
    if (type == ToggleChecked) {
        if (word() != 0) {
            lastReceived_ = word();
        } else if (synchronised_) {
            // An all-zero word carries no toggle state, so the stored word is moved on as if a
            // valid telegram had come: 0x1003 becomes 0x1001. Its counter bits stay as they were.
            lastReceived_ = static_cast<std::uint16_t>((lastReceived_ & ~ValidBit) ^ (ValidBit | ToggleBit));
        }
    }
}

} // namespace Sercos::Master
