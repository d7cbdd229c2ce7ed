// The in-place editor of Matroska and WebM files: a walk of their EBML
// structure that plans the same-length edits cleaning their text tracks.
#ifndef KESTRANE_MATROSKA_EDITS_H
#define KESTRANE_MATROSKA_EDITS_H

#include "media/container_edits.h"

namespace kestrane {

// Plans the edits that clean the text blocks of the Matroska or WebM file IN
// with CLEAN; writes nothing. plan.format comes from the EBML DocType.
//
// The walk reads element headers, the Info and Tracks, and the frames of
// text blocks: never a video or audio frame, nor the Cues, Tags, Chapters
// or Attachments, which it steps over by their sizes.
//
// Text tracks by CodecID: S_TEXT/UTF8 by SubRip's rules, S_TEXT/ASS,
// S_TEXT/SSA, S_ASS and S_SSA by ASS's (the Text field of the stored
// event), S_TEXT/WEBVTT and D_WEBVTT/SUBTITLES by WebVTT's. Other tracks are
// left alone. A CueSite's stream is the TrackEntry's place in Tracks, its
// cue the block's number among that track's blocks, its ms the cluster's
// Timestamp plus the block's relative time in TimestampScale units.
//
// A block whose text changes is written back in its own place, shorter,
// and the bytes it frees become a Void element after it (one byte freed: its
// size field grows by a byte instead); nothing else moves. A CRC-32 that
// covers an edited block is brought up to date. A zlib-compressed text track
// is inflated, cleaned and deflated again.
//
// Refused, with the reason and the byte offset or the track: structure
// errors, a second Segment, Clusters before the Tracks, laced text blocks,
// text tracks compressed other than with zlib or encrypted, a text frame
// above 1 MiB (inflated or not), and a cleaned block that cannot be written
// back in its place. Tracks are named by their TrackNumber and CodecID, as
// "track 3 (S_TEXT/UTF8)".
ContainerPlan PlanMatroskaEdits(MediaBytes &in, const CueCleanerFn &clean);

} // namespace kestrane

#endif // KESTRANE_MATROSKA_EDITS_H
