// The pieces the kernel table is assembled from, one source file each.
#ifndef NODRIX_HOST_QVK_INTERNAL_H
#define NODRIX_HOST_QVK_INTERNAL_H

#include "qvk.h"

namespace qvk::impl {

// qvpool.cpp
QvPool* PoolCreate(const QvPoolDesc* desc, QvJournal* errSink, const char* name);

// qvjournal.cpp
QvJournal* JournalCreate(const QvJournalDesc* desc, QvJournal* errSink, const char* name);

// qvio.cpp
QvIoHandle* IoOpen(const char* provider, int32_t providerLen, const QvIoParams* params, void* userData,
                   const char* handleName);
int32_t IoPrintf(QvIoHandle* h, const char16_t* fmt, int32_t fmtLen, char16_t* buf, int32_t cap, int32_t* outLen,
                 va_list ap);

// qvnls.cpp
QvNls* Nls();

// qvos.cpp
QvOs* Os();

// qvthread.cpp
QvEvent* EventCreate(const void* desc, QvJournal* errSink, const char* name);
QvLock* LockCreate(const char* name);
QvTask* ThreadCreate(const QvThreadStart* start, QvJournal* journal, const char* name);
QvTask* TaskCurrent();
QvTask* MainTask();

// qvmodule.cpp
void* ExtLoad(const char16_t* name, int32_t nameLen, QvJournal* errSink);

// qvabort.cpp
void Abort();

}  // namespace qvk::impl

#endif
