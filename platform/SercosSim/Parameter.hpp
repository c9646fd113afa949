#pragma once

// One parameter of a simulated slave: its elements as the service channel reads them and
// its operation data. The data live in storage the parameter store hands out and that
// never moves, so that the slave's cyclic data can point straight at it; a slave's
// parameters lie side by side there, as their cycle touches them together.

#include "SercosSim/ParameterSpec.hpp"

#include <cstdint>
#include <string>

namespace SercosSim {

class Parameter {
public:
    // Data status of a procedure command.
    enum CommandStatus : std::uint32_t {
        CommandIdle = 0,
        CommandExecuted = 3,
        CommandInterrupted = 5,
        CommandRunning = 7,
        CommandFailed = 15
    };

    // Bytes of storage the parameter needs: its fixed length or its list's maximum.
    static std::uint16_t storageFor(const ParameterSpec& spec);

    Parameter(const ParameterSpec& spec, std::uint8_t* storage);
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;
    Parameter(Parameter&&) = default;
    Parameter& operator=(Parameter&&) = default;

    const Sercos::IDN& idn() const { return spec_.idn; }
    std::uint32_t attribute() const { return spec_.attribute; }
    const ParameterSpec& spec() const { return spec_; }
    bool isList() const;
    bool isCommand() const;
    bool isReadOnly() const { return spec_.readOnly; }
    bool isMdtConfigurable() const { return spec_.mdtConfigurable; }
    bool isAtConfigurable() const { return spec_.atConfigurable; }
    // Bytes of a fixed value, of one list element.
    std::uint32_t elementSize() const;

    // Operation data: the fixed value, or the current list contents.
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::uint16_t dataLength() const { return length_; }
    // A fixed value's length, or the most bytes the list may hold.
    std::uint16_t maxDataLength() const { return maxLength_; }

    // Replaces the operation data; false (nothing changed) for a fixed value of another
    // length, a list longer than its maximum or not made of whole elements.
    bool assign(const std::uint8_t* bytes, std::uint32_t length);
    // The fixed value as a number (sign-extended when the display format is signed).
    std::int64_t asInteger() const;
    // Sets a fixed value; cut to its length.
    void setInteger(std::int64_t value);
    void setText(const std::string& text);
    void setText(const char* text);
    // Sets a list to that many bytes (zeros where it grows), within its maximum.
    void resizeList(std::uint16_t length);
    // Whether a fixed value in these bytes keeps to the minimum and maximum: 0, or the
    // Sercos error for below the minimum or above the maximum.
    std::int32_t checkLimits(const std::uint8_t* bytes) const;

    // Whether the slave consumes the parameter in a cyclic connection: the service channel
    // may not write it then.
    bool isConsumedCyclically() const { return consumedCyclically_; }
    void setConsumedCyclically(bool consumed) { consumedCyclically_ = consumed; }

    // Procedure command state.
    std::uint32_t commandStatus() const { return commandStatus_; }
    void setCommandStatus(std::uint32_t status) { commandStatus_ = status; }
    std::uint32_t& commandCyclesLeft() { return commandCyclesLeft_; }

private:
    std::int64_t decode(const std::uint8_t* bytes) const;

    ParameterSpec spec_;
    std::uint8_t* data_;
    std::uint16_t length_ = 0;
    std::uint16_t maxLength_ = 0;
    std::uint32_t commandStatus_ = CommandIdle;
    std::uint32_t commandCyclesLeft_ = 0;
    bool consumedCyclically_ = false;
};

} // namespace SercosSim
