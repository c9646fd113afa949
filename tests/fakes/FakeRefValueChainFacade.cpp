/*
 * Compiles the mock's constructor and destructor here rather than in each includer.
 */
#include "fakes/FakeRefValueChainFacade.hpp"

namespace Fakes {

FakeRefValueChainFacade::FakeRefValueChainFacade() = default;
FakeRefValueChainFacade::~FakeRefValueChainFacade() = default;

} // namespace Fakes
