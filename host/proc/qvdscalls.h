// The data set calls of the procedure interface, over the host's data set
// layer (qvds). Handles are host objects of the current call; every one is
// released at the call's end, and outputs left unclosed are removed.
#ifndef NODRIX_HOST_PROC_QVDSCALLS_H
#define NODRIX_HOST_PROC_QVDSCALLS_H

#include <string>
#include <string_view>

#include "qv/qvproc.h"

namespace qvproc {

// Opens data set `name` (a name of the program: lib.member, member or a
// quoted path, quotes included) as a handle of the current call for reading (input true) or
// writing. Null with the error printed when it cannot be found or named,
// when an output names the file of an input of the call or an input that of
// an output, or when two outputs name one file. `option` (as "NODRIX
// OUT_NODES=") names the data set's option in that last message. When
// memory ran out, nothing is printed and *outOfMemory (if given) is set.
QvDataSet* OpenDataSet(std::string_view name, bool input, std::string_view option = {},
                       bool* outOfMemory = nullptr);

// Renames every output the call finished onto its target (the call
// succeeded). A failure is printed (unless the write failure behind it was
// printed when it happened; out of memory as "Out of memory.") and
// returned; the outputs are then left to EndCallDataSets, which removes them.
// Failures of the data set calls for memory print nothing themselves: the
// call they end prints its one out-of-memory line.
int32_t CommitCallDataSets();

// Releases every data set handle of the call; unclosed and uncommitted
// outputs are removed.
void EndCallDataSets();

namespace ds {
int32_t xvallvr(QvDataSet* ds, int32_t* count);
int32_t xvsele(QvDataSet* ds);
int32_t FindVar(QvDataSet* ds, const char* name, int32_t length, int32_t* number, int32_t reserved);
int32_t xvname(QvDataSet* ds, int32_t number, QvVarDesc* desc);
// Why character variable `number` of input `ds` cannot be read as numbers,
// as the data set layer says it: its first value that is not a number (with
// its observation, line and column), the header as read and what a number
// looks like. "" when `ds` is no input of the call or the variable is not
// character.
std::string NotNumericText(QvDataSet* ds, int32_t number);
int32_t xvgeti(QvDataSet* ds, int32_t count, QvDsRead** handle);
int32_t xvgetd(QvDsRead* h, int32_t number, int32_t r1, void* target, int32_t size, int32_t type, int32_t r2,
               int32_t r3);
int32_t xvgete(QvDsRead* h);
int32_t xoinfo(QvDataSet* ds, int32_t what, int64_t* observations);
int32_t xvget(QvDsRead* h, int32_t reserved);
int32_t xvgett(QvDsRead* h);
int32_t IoCondition(void* area, int32_t condition, int32_t mode);
int32_t Query(QvDataSet* ds, int32_t what, QvOptSlot* slot, int32_t haveExcluded, const QvOptSlot* excluded);
int32_t XORWND(QvDataSet* ds);
int32_t xvputi(QvDataSet* ds, int32_t count, int32_t reserved, QvDsWrite** handle);
int32_t xvnamei(QvVarDesc* desc);
int32_t xvputd(QvDsWrite* h, const QvVarDesc* desc, int32_t r1, const void* value, int32_t valueLen, int32_t r2,
               int32_t r3);
int32_t xvpute(QvDsWrite* h);
int32_t XVPUT(QvDsWrite* h);
int32_t AddObs(QvDsAddArea* area);
int32_t xvputt(QvDsWrite* h);
int32_t xvputc(QvDsWrite* h, QvDataSet* input, const int32_t* numbers, int32_t count, int32_t reserved);
int32_t CommitOutputs(QvProcContext* ctx);
}  // namespace ds

}  // namespace qvproc

#endif
