// The engine's steps on a test's own encoder (made afresh by
// NewTestEncoder), by the names the tests drive them with. The classic
// tool's globals (classic.h) serve only that tool's own tests.
#pragma once

#include <cstdlib>
#include <vector>

#include "engine/classic/training.h"
#include "engine/codewords.h"
#include "engine/refined/training.h"
#include "engine/classic/search.h"
#include "engine/refined/search.h"
#include "engine/state.h"
#include "engine/transforms.h"

// The engine's constants (CHUNK, VECS, BOOK, ...) and types by their own names.
using namespace ombrisk;

inline ombrisk::Encoder*& TestEncoder() {
    static ombrisk::Encoder* encoder = nullptr;
    return encoder;
}
inline ombrisk::Encoder& E() { return *TestEncoder(); }

// A new encoder for the test, the classic tool's settings unless given
// others; the one before is freed.
inline void NewTestEncoder(const ombrisk::Settings& settings = {.interleaved = 1, .filter = 1, .effort = 0}) {
    ombrisk::FreeEncoder(TestEncoder());
    TestEncoder() = ombrisk::NewEncoder(settings);
    if (TestEncoder() == nullptr) std::abort();
}

inline int Random() { return ombrisk::Random(E().classic); }
inline void InitVecs() { ombrisk::InitVecs(E(), E().classic); }
inline void ClearBuffers() { ombrisk::ClearSums(E()); }
inline void SumVectors() { ombrisk::SumVectors(E(), E().kernels); }
inline int CalcNewVecs() { return ombrisk::CalcNewVecs(E(), E().classic); }
inline void MoveToPack256() { ombrisk::MoveToPack256(E(), E().classic, E().kernels); }
inline int Nearest(const int8_t* vec) { return ombrisk::Nearest(E().book, vec); }
inline void SearchPlain() { ombrisk::SearchPlain(E(), E().classic, E().kernels); }
inline void SearchFast() { ombrisk::SearchFast(E(), E().classic, E().kernels); }
inline void SearchExhaustive() { ombrisk::SearchExhaustive(E(), E().classic, E().kernels); }
inline void FindDistinct() { ombrisk::FindDistinct(E().distinct, E().vectors); }
inline void SearchSquaredPlain() { ombrisk::SearchSquaredPlain(E(), E().distinct, E().refined.squared, E().kernels); }
inline void SearchSquaredFast() { ombrisk::SearchSquaredFast(E(), E().distinct, E().refined.squared, E().kernels); }
inline void SeedChunk(uint64_t chunk) { ombrisk::SeedChunk(E().refined, chunk); }
// The refined training's steps on the encoder's own buffers, state and kernels.
inline ombrisk::RefinedWork Refined() { return {E(), E().distinct, E().refined, E().kernels}; }
inline void RefineBuffer() { ombrisk::RefineBuffer(Refined(), E().settings.effort); }
inline void UpdateCodewords() { ombrisk::UpdateCodewords(Refined()); }
// The classic training, with what each iteration reported: the codewords it
// left empty and reseeded.
inline std::vector<int> ClassicTraining() {
    std::vector<int> reseeded;
    ombrisk::ClassicTraining(
        E(), E().classic, E().kernels, [](void* user, int, int count) { static_cast<std::vector<int>*>(user)->push_back(count); },
        &reseeded);
    return reseeded;
}
