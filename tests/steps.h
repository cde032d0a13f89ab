// The engine's steps on the classic tool's one encoder (made by Init), by
// the names the tests drive them with.
#pragma once

#include "tools/ombrisk/classic.h"
#include "engine/classic/training.h"
#include "engine/codewords.h"
#include "engine/refined/training.h"
#include "engine/classic/search.h"
#include "engine/refined/search.h"
#include "engine/state.h"
#include "engine/transforms.h"

inline ombrisk::Encoder& E() { return *encoder; }

inline int Random() { return ombrisk::Random(E()); }
inline void InitVecs() { ombrisk::InitVecs(E()); }
inline void ClearBuffers() { ombrisk::ClearSums(E()); }
inline void SumVectors() { ombrisk::SumVectors(E()); }
inline int CalcNewVecs() { return ombrisk::CalcNewVecs(E()); }
inline void MoveToPack256() { ombrisk::MoveToPack256(E()); }
inline int Nearest(const int8_t* vec) { return ombrisk::Nearest(bbufor, vec); }
inline void SearchPlain() { ombrisk::SearchPlain(E()); }
inline void SearchFast() { ombrisk::SearchFast(E()); }
inline void SearchExhaustive() { ombrisk::SearchExhaustive(E()); }
inline void SearchSquaredPlain() { ombrisk::SearchSquaredPlain(E()); }
inline void SearchSquaredFast() { ombrisk::SearchSquaredFast(E()); }
inline void SeedChunk(uint64_t chunk) { ombrisk::SeedChunk(E(), chunk); }
inline void RefineBuffer() { ombrisk::RefineBuffer(E()); }
inline void UpdateCodewords() { ombrisk::UpdateCodewords(E()); }
inline void LowPassPlain() { ombrisk::LowPassPlain(lbufor, prevfil); }
