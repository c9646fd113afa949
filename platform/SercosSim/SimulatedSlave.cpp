/*
 * Simulates one slave of the ring: a parameter store, the connections that copy parameter bytes to
 * and from the telegram images, the diagnosis, procedure commands and one service channel.
 * Connection ends are added, checked and compiled into bindings of pointer, image offset and
 * length, which consume() and produce() then copy. step() latches faults, counts running commands
 * down, moves the plant or the I/O data, and shows the resulting status in parameters. A service
 * channel request is stored by beginServiceChannel() and advanced by processServiceChannel(),
 * which tests it on opening and applies it once the transfer has ended.
 */
#include "SercosSim/SimulatedSlave.hpp"

#include "SercosHw/CoSeMaResult.hpp"
#include "SercosSim/Attribute.hpp"
#include "SercosSim/ByteCopy.hpp"
#include "SercosSim/ConnectionControlWord.hpp"
#include "SercosSim/DefaultParameters.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace SercosSim {

using Sercos::IDN;
using Sercos::Master::CoSeMa::CoSeMaResult;

namespace {

constexpr std::uint16_t DeviceStatusValid = 1u << 8;
constexpr std::uint16_t DeviceStatusError = 1u << 7;
constexpr std::uint16_t DeviceStatusWarning = 1u << 6;
// Room for the largest answer besides the parameters: an S-0-1050 list of 100 IDNs.
constexpr std::uint32_t MinimumServiceChannelBuffer = 4 + 100 * 4 + 4;

// memcpy lets the word sit at an odd address; the bytes are taken in the host's order, as
// writeWord() and writeLong() also store them.
std::uint16_t readWord(const std::uint8_t* data)
{
    std::uint16_t value = 0;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

void writeWord(std::uint8_t* data, std::uint16_t value) { std::memcpy(data, &value, sizeof(value)); }

void writeLong(std::uint8_t* data, std::uint32_t value) { std::memcpy(data, &value, sizeof(value)); }

bool listsClass(const SlaveDescription& slave, std::uint16_t code)
{
    // Only the high byte of an entry is compared, so an entry 0x1802 matches the code 0x1800
    // whatever its low byte says.
    return std::any_of(slave.scpClasses.begin(), slave.scpClasses.end(),
                       [&](std::uint16_t entry) { return (entry & 0xFF00u) == code; });
}

IDN connectionIdn(std::uint32_t instance, std::uint32_t element)
{
    return IDN::compose('S', 0, 1050, instance, element);
}

// A slave need not have every parameter, so the result may be null and must be tested before each
// write.
std::uint8_t* dataOrNull(ParameterStore& store, const IDN& idn)
{
    Parameter* parameter = store.find(idn);
    return parameter == nullptr ? nullptr : parameter->data();
}

// An IPv4 mask is a run of ones from the top.
bool isContiguousMask(const std::uint8_t* bytes)
{
    const std::uint32_t mask = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                               (std::uint32_t{bytes[2]} << 8) | bytes[3];
    return mask != 0 && ((~mask + 1u) & ~mask) == 0;
}

} // namespace

SimulatedSlave::SimulatedSlave(const SlaveDescription& description, std::uint32_t position)
    : description_(description), position_(position)
{
    for (const ParameterSpec& spec : defaultParameters(description_)) {
        parameters_.add(spec);
    }
    for (const ParameterSpec& spec : description_.parameters) {
        parameters_.add(spec);
    }
    // The IDN lists are refreshed once all parameters are in the store, just as each later change
    // to the connection parameters ends with a refresh.
    parameters_.refreshIdnLists();
    nrtOnly_ = listsClass(description_, 0x0A00) && !listsClass(description_, 0x1800);
    if (description_.kind == SlaveKind::drive) {
        plant_ = std::make_unique<DrivePlant>(parameters_, description_.plant);
    }
    // These pointers are looked up once and written through during the cycles, so the data they
    // point to must stay where they are for as long as the slave is used.
    deviceStatusParameter_ = dataOrNull(parameters_, IDN::DeviceStatus);
    diagnosticNumberParameter_ = dataOrNull(parameters_, IDN::DiagnosticNumber);
    class1Parameter_ = dataOrNull(parameters_, IDN::Class1Diagnostic);
    class2Parameter_ = dataOrNull(parameters_, IDN::Class2Diagnostic);
    ioInputs_ = dataOrNull(parameters_, IDN::IoInputData);
    ioOutputs_ = dataOrNull(parameters_, IDN::IoOutputData);
    // Both service channel buffers get their size here: the largest parameter plus the 4 bytes of
    // lengths that precede list data, but at least 408 bytes. A parameter with room for 1000 bytes
    // makes them 1004 bytes long.
    std::uint32_t largest = MinimumServiceChannelBuffer;
    parameters_.forEach([&](Parameter& parameter) {
        largest = std::max<std::uint32_t>(largest, 4u + parameter.maxDataLength());
        if (parameter.isCommand()) {
            commands_.push_back(&parameter);
        }
    });
    payload_.assign(largest, 0);
    response_.assign(largest, 0);
    // With the room reserved up front, adding ends up to the limit never moves the ones already
    // there.
    ends_.reserve(MaxConnectionEnds);
    updateDiagnosis();
}

std::uint16_t SimulatedSlave::sercosAddress() const
{
    const Parameter* address = parameters_.find(IDN::SercosAddressParameter);
    return address == nullptr ? 0 : static_cast<std::uint16_t>(address->asInteger());
}

std::uint16_t SimulatedSlave::scpEntry(std::uint32_t index) const
{
    return index < description_.scpClasses.size() ? description_.scpClasses[index] : 0;
}

void SimulatedSlave::setFaults(std::uint32_t activeMask, const std::array<std::uint32_t, FaultKindCount>& codes)
{
    faultMask_ = activeMask;
    faultCodes_ = codes;
}

// --- Connections -----------------------------------------------------------------------

std::int32_t SimulatedSlave::addConnectionEnd(const SlaveConnectionConfig& config)
{
    // The index of the new end is also its S-0-1050 instance and the return value; -1 tells that
    // the slave takes no more connections.
    if (ends_.size() >= MaxConnectionEnds) {
        return -1;
    }
    const auto instance = static_cast<std::uint32_t>(ends_.size());
    const std::uint32_t word = Attribute::make(Attribute::Fixed2, Attribute::UnsignedHex, Attribute::ProtectedAlways);
    const auto add = [&](std::uint32_t element, std::uint32_t attribute, const char* name, std::uint32_t value) {
        ParameterSpec spec;
        spec.idn = connectionIdn(instance, element);
        spec.attribute = attribute;
        spec.name = name;
        spec.readOnly = true;
        // The attribute decides how many bytes are kept: on a little-endian host a two-byte
        // element takes the low half of the 32-bit value.
        spec.value.assign(Attribute::elementSize(attribute), 0);
        std::memcpy(spec.value.data(), &value, spec.value.size());
        parameters_.add(spec);
    };
    add(1, word, "Connection setup", config.setup);
    add(2, word, "Connection number", config.connectionNumber);
    add(3, word, "Telegram assignment", config.telegramType);
    add(5, Attribute::make(Attribute::Fixed2, Attribute::UnsignedDecimal, Attribute::ProtectedAlways),
        "Current length of connection", config.connectionLength);
    add(8, word, "Connection control", 0);
    add(10, Attribute::make(Attribute::Fixed4, Attribute::SercosTime, Attribute::ProtectedAlways), "Producer cycle time",
        config.producerCycleTimeNs);
    add(11, Attribute::make(Attribute::Fixed2, Attribute::UnsignedDecimal, Attribute::ProtectedAlways),
        "Allowed data losses", config.allowedDataLosses);
    add(12, Attribute::make(Attribute::Fixed2, Attribute::UnsignedDecimal, Attribute::ProtectedAlways),
        "Error counter data losses", 0);
    ParameterSpec list;
    list.idn = connectionIdn(instance, 6);
    list.attribute = Attribute::make(Attribute::List4, Attribute::IdnFormat, Attribute::ProtectedAlways);
    list.name = "Configuration list";
    list.readOnly = true;
    // The configuration list holds the IDN numbers alone, four bytes each with the lowest byte
    // first; the lengths stay in the configuration.
    for (const auto& [idn, length] : config.idns) {
        for (unsigned i = 0; i < 4; ++i) {
            list.value.push_back(static_cast<std::uint8_t>(idn >> (8 * i)));
        }
    }
    // An empty configuration still gets room for one IDN, so the list's maximum length is never
    // declared as zero.
    list.maxListBytes = static_cast<std::uint16_t>(std::max<std::size_t>(list.value.size(), 4));
    parameters_.add(list);
    parameters_.refreshIdnLists();

    SlaveConnectionEnd end;
    end.config = config;
    end.instance = instance;
    // The control word and the loss counter are the two elements that change later, so their data
    // are looked up here, after the parameters have been added.
    end.connectionControlParameter = dataOrNull(parameters_, connectionIdn(instance, 8));
    end.lossCounterParameter = dataOrNull(parameters_, connectionIdn(instance, 12));
    ends_.push_back(std::move(end));
    return static_cast<std::int32_t>(instance);
}

void SimulatedSlave::clearConnectionEnds()
{
    // This has to come before ends_ is cleared, because the configured IDNs are needed to take the
    // cyclic mark off their parameters.
    dropCompiledConnections();
    for (const SlaveConnectionEnd& end : ends_) {
        // These must be the same elements that addConnectionEnd() creates; one left out would stay
        // in the store after its connection is gone.
        for (const std::uint32_t element : {1u, 2u, 3u, 5u, 6u, 8u, 10u, 11u, 12u}) {
            parameters_.remove(connectionIdn(end.instance, element));
        }
    }
    ends_.clear();
    parameters_.refreshIdnLists();
}

std::int32_t SimulatedSlave::checkConnections(std::uint32_t cycleTimeNs) const
{
    // The checks change nothing and stop at the first failure, whose code is returned; 0 means
    // that every connection fits this slave.
    if (cycleTimeNs < description_.minimumCycleTimeNs) {
        return CoSeMaResult::SlaveCycleTimeBelowMinimum;
    }
    for (const SlaveConnectionEnd& end : ends_) {
        // The count starts at 2 for the connection control word that precedes the data. Two
        // parameters of 2 and 4 bytes therefore need a connection length of 8.
        std::uint32_t total = 2;
        for (const auto& [number, length] : end.config.idns) {
            const Parameter* parameter = parameters_.find(IDN(number));
            if (parameter == nullptr) {
                return CoSeMaResult::SlaveUnknownIdnInConnection;
            }
            if (end.config.producer && !parameter->isAtConfigurable()) {
                return CoSeMaResult::SlaveIdnNotConfigurableInAt;
            }
            if (!end.config.producer && !parameter->isMdtConfigurable()) {
                return CoSeMaResult::SlaveIdnNotConfigurableInMdt;
            }
            // A list may travel shorter than its maximum as long as it holds whole elements, while
            // a fixed parameter must have exactly its own length. The lower bound of 1 keeps the
            // remainder from dividing by zero.
            const bool fits = parameter->isList()
                                  ? length <= parameter->maxDataLength() && length % std::max(parameter->elementSize(), 1u) == 0
                                  : length == parameter->dataLength();
            if (!fits) {
                return CoSeMaResult::SlaveConnectionLengthWrong;
            }
            total += length;
        }
        if (total != end.config.connectionLength) {
            return CoSeMaResult::SlaveConnectionLengthWrong;
        }
    }
    return 0;
}

void SimulatedSlave::compileConnections(TelegramImages& images)
{
    // Turns each end into plain copy jobs, so that a cycle needs no parameter lookup. An end whose
    // connection has no slot in the images stays uncompiled, and consume() and produce() pass over
    // it.
    for (SlaveConnectionEnd& end : ends_) {
        end.bindings.clear();
        end.compiled = false;
        const ImageSlot* slot = images.slot(end.config.connectionNumber);
        if (slot == nullptr) {
            continue;
        }
        end.imageOffset = slot->offset;
        // Data begin after the two-byte control word. In a slot at offset 10, parameters of 2 and
        // 4 bytes are bound to the image offsets 12 and 14.
        std::uint32_t position = 2;
        for (const auto& [number, length] : end.config.idns) {
            Parameter* parameter = parameters_.find(IDN(number));
            if (parameter == nullptr || position + length > slot->length) {
                break;
            }
            // The list gets its telegram length before its data pointer is stored in the binding,
            // so the pointer belongs to the resized data.
            parameter->resizeList(length);
            if (!end.config.producer) {
                // The mark makes checkWrite() refuse service channel writes from phase 3 on, as
                // the next telegram would overwrite them.
                parameter->setConsumedCyclically(true);
            }
            end.bindings.push_back({parameter->data(), slot->offset + position, length});
            position += length;
        }
        // The supervision starts afresh: with seenValid unset, the first valid control word is
        // accepted whatever its value, and no loss is counted before it.
        end.lastReceived = 0;
        end.seenValid = false;
        end.consecutiveLosses = 0;
        end.produced = 0;
        end.compiled = true;
        updateConnectionParameters(end);
    }
}

void SimulatedSlave::dropCompiledConnections()
{
    // The mark is taken off the IDNs of producers and consumers alike; for a parameter that was
    // only produced this changes nothing.
    for (SlaveConnectionEnd& end : ends_) {
        end.compiled = false;
        end.bindings.clear();
        for (const auto& [number, length] : end.config.idns) {
            if (Parameter* parameter = parameters_.find(IDN(number))) {
                parameter->setConsumedCyclically(false);
            }
        }
    }
}

void SimulatedSlave::updateConnectionParameters(const SlaveConnectionEnd& end)
{
    if (end.connectionControlParameter != nullptr) {
        // A producer shows the control word it sent last, a consumer the one it accepted last.
        writeWord(end.connectionControlParameter, end.config.producer ? end.produced : end.lastReceived);
    }
    if (end.lossCounterParameter != nullptr) {
        // The counter is wider than the two-byte parameter, so it is held at 0xFFFF instead of
        // wrapping to a small number.
        writeWord(end.lossCounterParameter, static_cast<std::uint16_t>(std::min<std::uint32_t>(end.consecutiveLosses, 0xFFFFu)));
    }
}

// --- Cycle -----------------------------------------------------------------------------

void SimulatedSlave::consume(const TelegramImages& images, int phase, bool mdtReceived, bool atReceived)
{
    for (SlaveConnectionEnd& end : ends_) {
        if (!end.compiled || end.config.producer) {
            continue;
        }
        // A connection of telegram type 1 depends on the MDT, the others on the AT, so losing one
        // telegram does not count against connections in the other.
        const bool received = end.config.telegramType == 1 ? mdtReceived : atReceived;
        const std::uint16_t word = readWord(images.at(end.imageOffset));
        // Data are taken only from a telegram that came, with a valid control word that differs
        // from the last one accepted. An unchanged word means that the producer has delivered
        // nothing new, so the parameters keep their values and phase 4 counts a loss.
        if (received && isConnectionControlValid(word) && (!end.seenValid || word != end.lastReceived)) {
            for (const SlaveConnectionEnd::Binding& binding : end.bindings) {
                copyBytes(binding.parameterData, images.at(binding.imageOffset), binding.length);
            }
            end.seenValid = true;
            end.lastReceived = word;
            end.consecutiveLosses = 0;
        } else if (end.seenValid && phase == 4) {
            ++end.consecutiveLosses;
            // Only consecutive losses matter, since accepted data set the count to 0. With 2
            // losses allowed, the third in a row latches the communication error.
            if (end.consecutiveLosses > end.config.allowedDataLosses) {
                latchClass1(FaultDefaults::CommunicationError);
            }
        }
    }
    // The MDT itself is supervised apart from the connections, so a slave without consumers
    // notices its absence too. A received MDT, or a phase other than 4, ends the run of losses.
    if (phase == 4 && !mdtReceived) {
        ++mstLosses_;
        const Parameter* allowed = parameters_.find(IDN::AllowedMstLosses);
        if (allowed != nullptr && mstLosses_ > static_cast<std::uint64_t>(allowed->asInteger())) {
            latchClass1(FaultDefaults::CommunicationError);
        }
    } else {
        mstLosses_ = 0;
    }
}

void SimulatedSlave::produce(TelegramImages& images, bool delivered)
{
    for (SlaveConnectionEnd& end : ends_) {
        if (!end.compiled || !end.config.producer) {
            continue;
        }
        // The control word advances even when the telegram is not delivered, so the sequence goes
        // on as if the slave had sent it.
        end.produced = nextConnectionControl(end.produced);
        if (delivered) {
            for (const SlaveConnectionEnd::Binding& binding : end.bindings) {
                copyBytes(images.at(binding.imageOffset), binding.parameterData, binding.length);
            }
            // The word is written after the data it vouches for, and consumers judge by it whether
            // the data are new.
            writeWord(images.at(end.imageOffset), end.produced);
        } else {
            // A telegram that did not come is read with an invalid connection control (0);
            // its data stay those of the last telegram.
            writeWord(images.at(end.imageOffset), 0);
        }
    }
}

void SimulatedSlave::latchClass1(std::uint32_t code)
{
    // The first error stays until it is reset; later ones do not replace its code.
    if (class1Code_ == 0) {
        class1Code_ = code;
    }
}

void SimulatedSlave::step(int phase, std::uint32_t cycleTimeNs)
{
    // Faults are latched before the commands run, so a reset that ends in this step meets an error
    // that is already in place. When both faults start together, the class 1 diagnosis comes first
    // and its code is the one kept.
    if (hasFault(FaultKind::class1Diagnosis)) {
        latchClass1(faultCode(FaultKind::class1Diagnosis) != 0 ? faultCode(FaultKind::class1Diagnosis)
                                                               : FaultDefaults::Class1Diagnosis);
    }
    if (hasFault(FaultKind::driveError)) {
        latchClass1(faultCode(FaultKind::driveError) != 0 ? faultCode(FaultKind::driveError) : FaultDefaults::DriveError);
    }
    // Unlike class 1, a warning is not latched: its code is worked out again in each step and goes
    // away with the fault.
    class2Code_ = hasFault(FaultKind::class2Diagnosis)
                      ? (faultCode(FaultKind::class2Diagnosis) != 0 ? faultCode(FaultKind::class2Diagnosis)
                                                                    : FaultDefaults::Class2Diagnosis)
                      : 0;
    // The count of running commands spares the loop in the usual cycle with none. It must match
    // the number of parameters whose status is running, so each change of that status adjusts it.
    if (runningCommands_ != 0) {
        for (Parameter* command : commands_) {
            if (command->commandStatus() == Parameter::CommandRunning) {
                std::uint32_t& left = command->commandCyclesLeft();
                // The step that brings the count to 0 also finishes the command: one started with
                // 3 cycles is finished by the third step.
                if (left > 0) {
                    --left;
                }
                if (left == 0) {
                    finishCommand(*command, phase);
                    --runningCommands_;
                }
            }
        }
    }
    if (plant_) {
        // A slave with a plant leaves its data to it. One without copies its four bytes of outputs
        // back to its inputs from phase 3 on, if it has both parameters.
        plant_->step(phase, cycleTimeNs, class1Pending(), class2Pending());
    } else if (ioInputs_ != nullptr && ioOutputs_ != nullptr && phase >= 3) {
        copyBytes(ioInputs_, ioOutputs_, 4);
    }
    // The status is built after the commands, so a class 1 reset that finished above clears the
    // error bit in this same step.
    deviceStatus_ = static_cast<std::uint16_t>((phase >= 3 ? DeviceStatusValid : 0) |
                                               (class1Pending() ? DeviceStatusError : 0) |
                                               (class2Pending() ? DeviceStatusWarning : 0));
    updateDiagnosis();
}

void SimulatedSlave::updateDiagnosis()
{
    // Parameters are written only when the value differs from the one shown last, which keeps a
    // steady cycle free of writes and text formatting.
    if (deviceStatus_ != shownDeviceStatus_ && deviceStatusParameter_ != nullptr) {
        writeWord(deviceStatusParameter_, deviceStatus_);
    }
    shownDeviceStatus_ = deviceStatus_;
    // An error hides a warning. When the error is reset while the warning is still there, the
    // warning's code appears.
    const std::uint32_t shown = class1Code_ != 0 ? class1Code_ : class2Code_;
    const bool classesChanged = (class1Code_ != 0) != shownClass1_ || (class2Code_ != 0) != shownClass2_;
    if (classesChanged) {
        shownClass1_ = class1Code_ != 0;
        shownClass2_ = class2Code_ != 0;
        if (class1Parameter_ != nullptr) {
            writeWord(class1Parameter_, shownClass1_ ? 0x8000u : 0u);
        }
        if (class2Parameter_ != nullptr) {
            writeWord(class2Parameter_, shownClass2_ ? 0x8000u : 0u);
        }
    }
    if (shown != shownDiagnosis_) {
        shownDiagnosis_ = shown;
        if (diagnosticNumberParameter_ != nullptr) {
            writeLong(diagnosticNumberParameter_, shown);
        }
        if (Parameter* message = parameters_.find(IDN::DiagnosticMessage)) {
            char text[48];
            if (shown == 0) {
                message->setText(NoDiagnosisText);
            } else {
                // An error with code 0x1234 gives the text "Error 00001234"; the longest text
                // needs 17 bytes with its terminator, well within the buffer.
                std::snprintf(text, sizeof(text), "%s %08X", class1Code_ != 0 ? "Error" : "Warning",
                              static_cast<unsigned>(shown));
                message->setText(static_cast<const char*>(text));
            }
        }
    }
}

void SimulatedSlave::onPhaseChange(int from, int to)
{
    // Setting the same phase again must not interrupt commands or forget losses.
    if (from == to) {
        return;
    }
    // No command runs on across a phase change. The status stays at interrupted until the master
    // clears the command, since setting it again needs an idle one.
    for (Parameter* command : commands_) {
        if (command->commandStatus() == Parameter::CommandRunning) {
            command->setCommandStatus(Parameter::CommandInterrupted);
            command->commandCyclesLeft() = 0;
        }
    }
    runningCommands_ = 0;
    // Losses are counted in phase 4 only, so a return to it starts from zero and waits for a first
    // valid control word.
    if (to < 4) {
        mstLosses_ = 0;
        for (SlaveConnectionEnd& end : ends_) {
            end.seenValid = false;
            end.consecutiveLosses = 0;
        }
    }
    // Below phase 2 an open request is dropped without an answer: the channel goes idle with
    // result 0.
    if (to < 2) {
        endServiceChannel();
    }
}

void SimulatedSlave::setDeviceControl(std::uint16_t word)
{
    deviceControl_ = word;
    if (Parameter* control = parameters_.find(IDN::DeviceControl)) {
        control->setInteger(word);
    }
}

// --- Procedure commands ----------------------------------------------------------------

bool SimulatedSlave::resetClass1Diagnosis()
{
    // While the cause persists the reset fails, because the next step would latch the error again.
    if (hasFault(FaultKind::class1Diagnosis) || hasFault(FaultKind::driveError)) {
        return false;
    }
    class1Code_ = 0;
    mstLosses_ = 0;
    for (SlaveConnectionEnd& end : ends_) {
        // The loss counters go back to 0 with the error; a count already above its limit would
        // latch it again at the next loss.
        end.consecutiveLosses = 0;
    }
    return true;
}

std::uint32_t SimulatedSlave::class1ResetsIn(int phase) const
{
    // The phase is checked before it is used as an index, and a phase outside the table counts no
    // resets.
    return phase >= 0 && phase < static_cast<int>(class1Resets_.size()) ? class1Resets_[static_cast<std::size_t>(phase)]
                                                                         : 0;
}

void SimulatedSlave::activateNetworkSettings()
{
    const IDN pairs[3][2] = {{IDN::IDNIpAddress, IDN::CurrentIpAddress},
                             {IDN::SubnetMask, IDN::CurrentSubnetMask},
                             {IDN::Gateway, IDN::CurrentGateway}};
    // Each written setting is copied to its current counterpart; a pair with either parameter
    // missing is passed over.
    for (const auto& pair : pairs) {
        const Parameter* written = parameters_.find(pair[0]);
        Parameter* current = parameters_.find(pair[1]);
        if (written != nullptr && current != nullptr) {
            current->assign(written->data(), written->dataLength());
        }
    }
}

void SimulatedSlave::finishCommand(Parameter& parameter, int phase)
{
    // The description can prescribe how a command ends. Only the outcome "execute" reaches the
    // code below, where a command without special handling simply succeeds.
    switch (parameter.spec().commandOutcome) {
    case CommandOutcome::fail:
        parameter.setCommandStatus(Parameter::CommandFailed);
        return;
    case CommandOutcome::interrupt:
        parameter.setCommandStatus(Parameter::CommandInterrupted);
        return;
    case CommandOutcome::status:
        parameter.setCommandStatus(parameter.spec().commandEndStatus);
        return;
    case CommandOutcome::execute:
        break;
    }
    bool executed = true;
    if (parameter.idn() == IDN::ResetClass1Diagnostic) {
        executed = resetClass1Diagnosis();
        // Only successful resets are counted, under the phase in which they finished.
        if (executed && phase >= 0 && phase < static_cast<int>(class1Resets_.size())) {
            ++class1Resets_[static_cast<std::size_t>(phase)];
        }
    } else if (parameter.idn() == IDN::ActivateNetworkSettings) {
        const Parameter* address = parameters_.find(IDN::IDNIpAddress);
        const Parameter* mask = parameters_.find(IDN::SubnetMask);
        // The settings are activated only with a four-byte address that is not all zeros and a
        // contiguous mask; otherwise the command fails and the current settings stay. The lengths
        // are tested first, as the later tests read four bytes. The gateway is not tested.
        executed = address != nullptr && mask != nullptr && address->dataLength() == 4 && mask->dataLength() == 4 &&
                   std::any_of(address->data(), address->data() + 4, [](std::uint8_t b) { return b != 0; }) &&
                   isContiguousMask(mask->data());
        if (executed) {
            activateNetworkSettings();
        }
    }
    parameter.setCommandStatus(executed ? Parameter::CommandExecuted : Parameter::CommandFailed);
}

std::int32_t SimulatedSlave::commandOperation(Parameter& parameter)
{
    if (!parameter.isCommand()) {
        return CoSeMaResult::SvcDataReadOnly;
    }
    switch (svcRequest_.operation) {
    case SvcSetCommand:
        // This only decides whether the request is acceptable. The status itself changes when the
        // transfer has ended, in processServiceChannel().
        return parameter.commandStatus() != Parameter::CommandIdle ? CoSeMaResult::SvcCommandActive : 0;
    case SvcReadCommandStatus:
        // The status goes out as four plain bytes, without the two lengths of the list layout.
        writeLong(response_.data(), parameter.commandStatus());
        responseLength_ = 4;
        responseIsList_ = false;
        return 0;
    default:
        return 0;
    }
}

// --- Service channel -------------------------------------------------------------------

std::uint32_t SimulatedSlave::transferCycles(std::uint32_t bytes) const
{
    const std::uint32_t speed = std::max<std::uint32_t>(description_.serviceChannelBytesPerCycle, 1);
    // Rounds up to whole cycles, with at least one: at 4 bytes per cycle, 10 bytes take (10 + 3) /
    // 4 = 3 cycles, and an empty transfer takes 1.
    return std::max<std::uint32_t>(1, (bytes + speed - 1) / speed);
}

void SimulatedSlave::beginServiceChannel(const ServiceChannelRequest& request, std::uint32_t payloadLength,
                                         std::int32_t presetError, int phase)
{
    svcRequest_ = request;
    // The length is held to the buffer's capacity, so later reads of the payload stay inside it.
    payloadLength_ = std::min<std::uint32_t>(payloadLength, payloadCapacity());
    // An error given here is not reported at once: it becomes the result when the opening time is
    // over, in place of testing the request.
    svcPresetError_ = presetError;
    svcState_ = ServiceChannelState::opening;
    svcCyclesLeft_ = description_.serviceChannelOpeningCycles;
    svcSilentCycles_ = 0;
    svcResult_ = CoSeMaResult::Busy;
    responseLength_ = 0;
    responseIsList_ = false;
    if (description_.serviceChannelOpeningCycles == 0) {
        // Opened, and the first cycle's data moved, at once; the faults of the cycle last
        // run hold it as they would in a cycle.
        (void)processServiceChannel(phase);
    }
}

void SimulatedSlave::endServiceChannel()
{
    // The result goes to 0 as well, so an ended channel does not go on reporting busy.
    svcState_ = ServiceChannelState::idle;
    svcResult_ = 0;
    responseLength_ = 0;
}

SimulatedSlave::ServiceChannelHits SimulatedSlave::processServiceChannel(int phase)
{
    ServiceChannelHits hits;
    // Each call is one cycle of an open request; idle and finished channels ignore it. A request
    // goes from opening to transfer to done, and any failure leads straight to done with its code
    // in svcResult_.
    if (svcState_ != ServiceChannelState::opening && svcState_ != ServiceChannelState::transfer) {
        return hits;
    }
    if (!answers()) {
        // Only consecutive silent cycles lead to the timeout, since the first answer sets the
        // count back to 0. The remaining cycles are not counted down meanwhile.
        if (++svcSilentCycles_ >= ServiceChannelHandshakeTimeoutCycles) {
            svcState_ = ServiceChannelState::done;
            svcResult_ = CoSeMaResult::SvcHandshakeTimeout;
        }
        return hits;
    }
    svcSilentCycles_ = 0;
    if (hasFault(FaultKind::serviceChannelBusy)) {
        // Busy holds the request where it is, for as long as the fault lasts. The slave still
        // answers, so this does not lead to a timeout.
        hits.busy = true;
        return hits;
    }
    if (hasFault(FaultKind::serviceChannelError)) {
        hits.error = true;
        svcState_ = ServiceChannelState::done;
        svcResult_ = static_cast<std::int32_t>(faultCode(FaultKind::serviceChannelError) != 0
                                                   ? faultCode(FaultKind::serviceChannelError)
                                                   : FaultDefaults::ServiceChannelError);
        return hits;
    }
    if (svcCyclesLeft_ > 1) {
        --svcCyclesLeft_;
        return hits;
    }
    if (svcState_ == ServiceChannelState::opening) {
        // The request is tested once, at the end of the opening, and a refusal ends it before any
        // data move.
        const std::int32_t result = svcPresetError_ != 0 ? svcPresetError_ : evaluateRequest(phase);
        if (result != 0) {
            svcState_ = ServiceChannelState::done;
            svcResult_ = result;
            return hits;
        }
        std::uint32_t bytes = 4;
        if (svcRequest_.operation == SvcRead) {
            // A list answer travels with its two lengths, hence 4 bytes more than its data.
            bytes = responseLength_ + (responseIsList_ ? 4 : 0);
        } else if (svcRequest_.operation == SvcWrite) {
            bytes = payloadLength_;
        }
        svcState_ = ServiceChannelState::transfer;
        svcCyclesLeft_ = transferCycles(bytes);
        // A channel that opens in no cycle moves the first cycle's data in this one.
        if (description_.serviceChannelOpeningCycles != 0 || svcCyclesLeft_ > 1) {
            // A 3-cycle transfer after one opening cycle is set up with 3 here and completes on
            // the third call after this one. Without opening cycles this call already moves the
            // first part, so 2 remain; a transfer of one cycle skips this block and completes
            // below.
            if (description_.serviceChannelOpeningCycles == 0) {
                --svcCyclesLeft_;
            }
            return hits;
        }
    }
    // The transfer is complete: the slave takes over what was written or commanded.
    Parameter* parameter = parameters_.find(svcRequest_.idn);
    if (parameter != nullptr) {
        if (svcRequest_.operation == SvcWrite) {
            applyWrite(*parameter);
        } else if (svcRequest_.operation == SvcSetCommand) {
            parameter->setCommandStatus(Parameter::CommandRunning);
            // At least one cycle is set, so the command shows as running until a later step()
            // finishes it.
            parameter->commandCyclesLeft() = std::max<std::uint32_t>(parameter->spec().commandCycles, 1);
            ++runningCommands_;
        } else if (svcRequest_.operation == SvcClearCommand) {
            // Clearing a command that still runs takes it out of the count, because step() will no
            // longer find it running.
            if (parameter->commandStatus() == Parameter::CommandRunning) {
                --runningCommands_;
            }
            parameter->setCommandStatus(Parameter::CommandIdle);
            parameter->commandCyclesLeft() = 0;
        }
    }
    svcState_ = ServiceChannelState::done;
    svcResult_ = 0;
    return hits;
}

std::int32_t SimulatedSlave::evaluateRequest(int phase)
{
    // The connection supervision shows in S-0-1050 only when it is asked for: a cycle
    // does not write it.
    for (const SlaveConnectionEnd& end : ends_) {
        updateConnectionParameters(end);
    }
    Parameter* parameter = parameters_.find(svcRequest_.idn);
    // Elements run from 0 to 7; a higher number gets the same answer as an unknown IDN.
    if (parameter == nullptr || svcRequest_.element > 7) {
        return CoSeMaResult::SvcNoSuchIdn;
    }
    switch (svcRequest_.operation) {
    case SvcRead:
        return answerRead(*parameter, svcRequest_.element);
    case SvcWrite:
        // Of the elements only the data, number 7, can be written; the others answer with their
        // own refusal, or with the general read-only code for 0 and 1.
        switch (svcRequest_.element) {
        case 2:
            return CoSeMaResult::SvcNameReadOnly;
        case 3:
            return CoSeMaResult::SvcAttributeReadOnly;
        case 4:
            return CoSeMaResult::SvcUnitReadOnly;
        case 5:
            return CoSeMaResult::SvcMinimumReadOnly;
        case 6:
            return CoSeMaResult::SvcMaximumReadOnly;
        case 7:
            return checkWrite(*parameter, phase);
        default:
            return CoSeMaResult::SvcDataReadOnly;
        }
    case SvcSetCommand:
    case SvcReadCommandStatus:
    case SvcClearCommand:
        return commandOperation(*parameter);
    default:
        return CoSeMaResult::SvcDataInvalid;
    }
}

std::int32_t SimulatedSlave::answerRead(const Parameter& parameter, std::uint16_t element)
{
    const auto answerBytes = [&](const void* bytes, std::uint32_t length, bool isList) {
        // The answer is cut to the response buffer, and responseLength_ tells how many bytes
        // really are in it.
        const std::uint32_t fits = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(response_.size()));
        if (fits != 0) {
            std::memcpy(response_.data(), bytes, fits);
        }
        responseLength_ = fits;
        responseIsList_ = isList;
        return 0;
    };
    const ParameterSpec& spec = parameter.spec();
    switch (element) {
    case 0: {
        const std::uint16_t status = 0;
        return answerBytes(&status, 2, false);
    }
    case 1: {
        const std::uint32_t idn = parameter.idn().getIdnNumber();
        return answerBytes(&idn, 4, false);
    }
    case 2:
        // Name and unit vary in length, so they are answered as lists; a parameter without one
        // answers with an error code.
        return spec.name ? answerBytes(spec.name->data(), static_cast<std::uint32_t>(spec.name->size()), true)
                         : CoSeMaResult::SvcNoName;
    case 3: {
        const std::uint32_t attribute = parameter.attribute();
        return answerBytes(&attribute, 4, false);
    }
    case 4:
        return spec.unit ? answerBytes(spec.unit->data(), static_cast<std::uint32_t>(spec.unit->size()), true)
                         : CoSeMaResult::SvcNoUnit;
    case 5:
    case 6: {
        const auto& limit = element == 5 ? spec.minimum : spec.maximum;
        if (!limit) {
            return element == 5 ? CoSeMaResult::SvcNoMinimum : CoSeMaResult::SvcNoMaximum;
        }
        const std::int64_t value = *limit;
        // The limit is kept in 64 bits but answered in the parameter's element size; on a
        // little-endian host these are its low bytes.
        return answerBytes(&value, std::max<std::uint32_t>(parameter.elementSize(), 1), false);
    }
    default:
        return answerBytes(parameter.data(), parameter.dataLength(), parameter.isList());
    }
}

std::int32_t SimulatedSlave::checkWrite(const Parameter& parameter, int phase) const
{
    // Tests a write without changing anything; the order of the tests decides which code is
    // returned when several apply.
    if (parameter.isReadOnly()) {
        return CoSeMaResult::SvcDataReadOnly;
    }
    if (parameter.isCommand() && parameter.commandStatus() != Parameter::CommandIdle) {
        return CoSeMaResult::SvcCommandActive;
    }
    if (Attribute::isProtectedInPhase(parameter.attribute(), phase)) {
        return CoSeMaResult::SvcDataProtectedInPhase;
    }
    if (parameter.isConsumedCyclically() && phase >= 3) {
        return CoSeMaResult::SvcDataConfiguredCyclically;
    }
    const std::uint8_t* data = payload_.data();
    std::uint32_t length = payloadLength_;
    // Data come in the list layout when the caller gave no length, or when the parameter is a
    // list, whatever the caller gave.
    if (svcRequest_.length == 0 || parameter.isList()) {
        // List layout: current length, maximum length, then the data.
        if (length < 4) {
            return CoSeMaResult::SvcDataTooShort;
        }
        const std::uint16_t current = readWord(data);
        // The stated length must lie within what arrived: a payload of 10 bytes can hold at most 6
        // bytes of data. The test for 4 bytes above keeps this subtraction from wrapping.
        if (current > length - 4) {
            return CoSeMaResult::SvcDataTooShort;
        }
        data += 4;
        length = current;
    }
    if (parameter.isList()) {
        if (length > parameter.maxDataLength()) {
            return CoSeMaResult::SvcDataTooLong;
        }
        if (length % std::max(parameter.elementSize(), 1u) != 0) {
            return CoSeMaResult::SvcDataInvalid;
        }
        return 0;
    }
    // A fixed parameter takes exactly its own length, and its limits are read only after that is
    // certain.
    if (length < parameter.dataLength()) {
        return CoSeMaResult::SvcDataTooShort;
    }
    if (length > parameter.dataLength()) {
        return CoSeMaResult::SvcDataTooLong;
    }
    return parameter.checkLimits(data);
}

void SimulatedSlave::applyWrite(Parameter& parameter)
{
    const std::uint8_t* data = payload_.data();
    std::uint32_t length = payloadLength_;
    // Unpacks the payload by the same rule as checkWrite(), whose tests at the opening make sure
    // that the two lengths are present and the data lie within the payload.
    if (svcRequest_.length == 0 || parameter.isList()) {
        length = readWord(data);
        data += 4;
    }
    parameter.assign(data, length);
    // The watcher is called after the assignment and thus finds the new value in the parameter.
    if (writeWatch_) {
        writeWatch_(parameter);
    }
    // Such a slave needs no activation command: writing one of the three settings makes all of
    // them current at once.
    if (nrtOnly_ && (parameter.idn() == IDN::IDNIpAddress || parameter.idn() == IDN::SubnetMask ||
                     parameter.idn() == IDN::Gateway)) {
        activateNetworkSettings();
    }
}

} // namespace SercosSim
