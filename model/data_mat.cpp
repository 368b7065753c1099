/*
 * Creates, resets and destroys a data matrix object whose istate bits record which arrays it
 * holds. Both public release calls go through Release, which also deletes the object itself.
 */
#include "model/data_mat.h"

#include <cmath>

#include "model/float_matrix.h"
#include "model/memory.h"
#include "trace/log.h"

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* CDataMat::operator new(std::size_t size) noexcept {
    return ZeroAlloc(1, size);
}
void CDataMat::operator delete(void* block) noexcept {
    ZeroFree(block);
}

CDataMat::CDataMat() {
    LogMsg("CDataMat null constructor\n");
    Zeroall();
}

void CDataMat::Zeroall() {
    LogMsg("Zeroall\n");
    // Overwrites counts and pointers without freeing, so arrays still held here would be lost.
    nvars = npat = ntest = nin = nout = 0;
    npatRead = ntestRead = 0;
    d1int6 = d1int7 = dmclear1 = dmclear2 = 0;
    istate = kDmCreated;
    dmword = 4;
    d4vals = d5vals = nullptr;
    extraptr = nullptr;
    vars = incols = outcols = nullptr;
    trainIn = trainOut = testIn = testOut = nullptr;
    for (auto& title : titles)
        title[0] = '\0';
}

void CDataMat::DeleteContents() {
    Release(true);
}
void CDataMat::ReleaseQuietly() {
    Release(false);
}

void CDataMat::Release(bool writeLog) {
    if (writeLog)
        LogMsg("CDataMat DeleteContents istate=%lx\n",
               static_cast<unsigned long>(static_cast<uint32_t>(istate)));
    if (istate & kDmOwnsVars) {
        ZeroFree(vars);
        ZeroFree(d4vals);
        ZeroFree(d5vals);
    }
    ZeroFree(incols);
    ZeroFree(outcols);
    if (writeLog)
        LogMsg("CDataMat Delete Arrays\n");
    if (istate & kDmHasTrain) {
        // The counts must still be those the matrices were allocated with, since free_2d_float is
        // given them.
        if (nin != 0)
            free_2d_float(trainIn, nin);
        if (nout != 0)
            free_2d_float(trainOut, nout);
    }
    if (istate & kDmHasTest) {
        if (nin != 0)
            free_2d_float(testIn, nin);
        if (nout != 0)
            free_2d_float(testOut, nout);
    }
    // The object must come from new, and no pointer to it may be used afterwards.
    delete this;
}

void SetDefaultDescriptor(ColumnDesc* desc) {
    *desc = ColumnDesc{};
    desc->ifixed = 90;
    desc->code = 'U';
}
