#pragma once

namespace qex {

void StartPlayback();
void StopPlayback();
void ReleasePlayer();

}  // namespace qex
