#pragma once

#include "Util/DeclareException.hpp"

namespace Sercos::Master {

// Failures of the fixed-pool request queues of the service channel. Each class carries
// its own name as its message.
ZV_DECLARE_EXCEPTION(QueueException, Util::Exception);
ZV_DECLARE_FIXED_EXCEPTION(QueueException_NoFreeItemAvailable, QueueException, "QueueException_NoFreeItemAvailable");
ZV_DECLARE_FIXED_EXCEPTION(QueueException_ItemDoesNotExist, QueueException, "QueueException_ItemDoesNotExist");
ZV_DECLARE_FIXED_EXCEPTION(QueueException_IllegalItem, QueueException, "QueueException_IllegalItem");
ZV_DECLARE_FIXED_EXCEPTION(QueueException_ItemNotFoundInDoneQueue, QueueException,
                           "QueueException_ItemNotFoundInDoneQueue");
ZV_DECLARE_FIXED_EXCEPTION(QueueException_NoItemInWorkingQueue, QueueException, "QueueException_NoItemInWorkingQueue");

} // namespace Sercos::Master
