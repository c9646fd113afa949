#pragma once

// Message queues with the calls and meanings of the controller's kernel: fixed-size
// messages copied in and out, first in first out, time-outs in ticks (1 tick = 1 ms).

#include <cstddef>
#include <sys/types.h>

struct MsgQueue;
using MSG_Q_ID = MsgQueue*;

constexpr int OK = 0;
constexpr int ERROR = -1;
constexpr int NO_WAIT = 0;
constexpr int WAIT_FOREVER = -1;
constexpr int MSG_Q_FIFO = 0x0;
constexpr int MSG_Q_PRIORITY = 0x1;
constexpr int MSG_PRI_NORMAL = 0;
constexpr int MSG_PRI_URGENT = 1;

// errno values the calls leave behind on failure.
constexpr int S_objLib_OBJ_ID_ERROR = 0x3d0001;
constexpr int S_objLib_OBJ_UNAVAILABLE = 0x3d0002;
constexpr int S_objLib_OBJ_DELETED = 0x3d0003;
constexpr int S_objLib_OBJ_TIMEOUT = 0x3d0004;
constexpr int S_msgQLib_INVALID_MSG_LENGTH = 0x410001;

// Null when maxMsgs or maxMsgLength is not positive.
MSG_Q_ID msgQCreate(int maxMsgs, int maxMsgLength, int options);
// OK, or ERROR when the queue is full (after the time-out), the length is too large,
// the id is invalid or the queue is deleted while waiting. MSG_PRI_URGENT puts the
// message at the head.
int msgQSend(MSG_Q_ID queue, const char* buffer, std::size_t nBytes, int timeout, int priority);
// Bytes received (a longer message is cut to maxNBytes), or ERROR on time-out, an
// invalid id, or when the queue is deleted while waiting.
ssize_t msgQReceive(MSG_Q_ID queue, char* buffer, std::size_t maxNBytes, int timeout);
// Wakes every waiting task (they return ERROR) and frees the queue.
int msgQDelete(MSG_Q_ID queue);
// Messages waiting, or ERROR for an invalid id.
int msgQNumMsgs(MSG_Q_ID queue);
