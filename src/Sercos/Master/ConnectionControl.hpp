#pragma once

// The connection control word C-CON of one connection end of the master. On an end the
// master produces it advances the word once per cycle; on an end the master consumes it
// checks the received word once per cycle, tells whether new data came, counts telegram
// losses and latches an error after too many in a row. Driven by one thread, no lock, no
// allocation; other tasks read its error and count, and ask for a reset (requestReset).
// Without a word to point at (no pointer set) every operation does nothing.
//
// Bits: 0 valid (producer ready), 1 new-data toggle (equals bit 12 after an advance),
// 2-11 carried through, 12-15 counter (+1 per advance, modulo 16).

#include <atomic>
#include <cstdint>

namespace Diagnostic {
class DiagnosticLogger;
}

namespace Sercos::Master {

class ConnectionControl {
public:
    // 0: the consumer expects the counter to advance every cycle; 1: it expects the
    // new-data toggle to change.
    using CommunicationType = std::uint32_t;
    static constexpr CommunicationType CounterChecked = 0;
    static constexpr CommunicationType ToggleChecked = 1;

    explicit ConnectionControl(Diagnostic::DiagnosticLogger* logger) : logger_(logger) {}
    virtual void setConnectionControlDataPointer(std::uint16_t* connectionControl)
    {
        connectionControl_ = connectionControl;
    }
    virtual ~ConnectionControl() = default;

    // Producer side: C-CON := next(C-CON).
    virtual void updateConnectionControl();
    virtual void setMaxAllowedConsecutiveTelegramLosses(std::uint32_t losses) { maxConsecutiveLosses_ = losses; }
    // Consumer side, once per cycle after the telegram was read.
    virtual void updateCycle(CommunicationType type);
    virtual bool getError() const { return error_; }
    virtual bool getValidBitOnConsumingConnection() const;
    // Bit 1 equals bit 12.
    virtual bool getValidTelegramStateViaCounter() const;
    virtual bool getNewData() const { return newData_; }
    // The counter is the expected one.
    virtual bool getSynchronous() const;
    virtual void restartValidEdgeDetection();
    // Writes 0 into C-CON and clears the error; the count of detected errors stays.
    virtual void resetConnectionControl();
    // The same reset asked for by another task than the one that drives the end: the error
    // is cleared at once, C-CON (which the hardware fills beside the cycle) is written with
    // 0 by the next updateCycle.
    virtual void requestReset();
    virtual std::uint32_t getNumberOfDetectedConnectionControlErrors() const { return detectedErrors_; }

    // Word operations.
    static void calculateNextControlWord(std::uint16_t& word) noexcept;
    static void setActive(bool active, std::uint16_t& word) noexcept;
    static void incrementCounter(std::uint16_t& word) noexcept;
    static void copyValueOfBit12ToBit1(std::uint16_t& word) noexcept;
    static void toggleBit(std::uint16_t& word, std::uint8_t bit) noexcept;

    std::uint32_t getConsecutiveTelegramLosses() const { return consecutiveLosses_; }
    std::uint16_t getExpectedControlWord() const { return expected_; }
    bool isSynchronised() const { return synchronised_; }

private:
    std::uint16_t word() const { return *connectionControl_; }
    void updateExpectedConnectionControl(CommunicationType type);
    void updateNewData(CommunicationType type);
    void updateDetectedError(CommunicationType type);
    bool checkPasses(CommunicationType type) const;
    void reactToConnectionControlError(CommunicationType type);

    Diagnostic::DiagnosticLogger* logger_;
    std::uint16_t expected_ = 0;
    std::uint16_t lastExpected_ = 0;
    std::uint16_t lastReceived_ = 0;
    std::uint16_t* connectionControl_ = nullptr;
    bool validEdgeSeen_ = false;
    std::atomic<bool> error_{false};
    bool newData_ = false;
    bool synchronised_ = false;
    std::uint32_t maxConsecutiveLosses_ = 0;
    std::atomic<std::uint32_t> consecutiveLosses_{0};
    std::atomic<std::uint32_t> detectedErrors_{0};
    std::atomic<bool> wordResetRequested_{false};
    std::uint16_t counterStateMask_ = 0x1002;
    std::uint16_t counterMask_ = 0xF000;
    bool previousValidBit_ = false;
    bool lastValidBit_ = false;
};

} // namespace Sercos::Master
