// The in-place editor of MP4, MOV and 3GP files: the cue texts of their
// timed text tracks ('tx3g' and 'wvtt' samples) cleaned into byte edits of
// the same length, with nothing else of the file moved.
#ifndef KESTRANE_MP4_EDITS_H
#define KESTRANE_MP4_EDITS_H

#include "media/container_edits.h"

namespace kestrane {

// Plans the cleaning of IN's text tracks with CLEAN; writes nothing.
//
// plan.format is "MOV" for a 'qt  ' major brand, "3GP" for a 3gp or 3g2
// one, else "MP4". The walk reads box headers everywhere, and the tables and
// samples of the text tracks only: a video or audio sample is never read.
// Cues are sited by the track's index among moov's 'trak' boxes, the sample's
// number in its track (the samples of 'stbl' first, then those of the
// fragments in file order) and its decode time.
//
// A sample that cleaning shortens stays where it starts. Where its size is
// written once for it (a 'stsz' table, a 'trun' with sizes), that size is
// rewritten, the samples after it in its chunk or run move back to close the
// gap, and the chunk or run ends in zeros. Where sizes cannot change (one
// size in 'stsz' for all, 'stz2', sizes from 'tfhd' or 'trex'), the sample
// keeps its size and ends in a 'free' box of the bytes freed, which takes 8
// or more of them. A 'wvtt' cue box shrinks with its payload box.
//
// Refused, with plan.refusal saying what and at which byte: boxes that
// reach past their parents, tables that disagree or point outside the
// file's 'mdat' boxes, text tracks' chunks that overlap, UTF-16 cue texts,
// samples that a 'free' box cannot fill, and what the cleaner refuses.
ContainerPlan PlanMp4Edits(MediaBytes &in, const CueCleanerFn &clean);

} // namespace kestrane

#endif // KESTRANE_MP4_EDITS_H
