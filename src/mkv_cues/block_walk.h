#pragma once
// Every block of one track, found by walking the Segment's clusters element by element. Only
// element headers and the track number at the front of each block are looked at; the
// payloads are skipped. It proves what Cues alone cannot: that no block of the track is left
// out, whatever the Cues name.
#include <atomic>
#include <cstdint>
#include <vector>

#include "mkv_cues.h"
#include "mkv_cues/ebml.h"
#include "mkv_cues/index.h"

namespace quillora::mkv {

struct TrackBlocks {
  std::vector<CuePosition> positions;  // in file order
  std::uint64_t bytes_read = 0;        // what the walk read from the file
};

// Walks the top level from `segment_data_offset` to `segment_end` (or the end of the file)
// and lists the BlockGroups and SimpleBlocks of `track_number`. A cluster of unknown size is
// a decline; a damaged header inside a cluster, or a cluster the file ends inside, is an
// error; `stop` set ends the walk with the error "stopped".
CuesOutcome<TrackBlocks> walk_track_blocks(const ReadHandle& file, std::uint64_t segment_data_offset,
                                           std::uint64_t segment_end, std::uint64_t track_number,
                                           const std::atomic<bool>* stop);

// Makes `index`'s positions every block of its track. Cues may name only some (nothing in
// them says so): when the statistics count as many blocks as the Cues name, the Cues are
// whole and kept; otherwise a walk of the clusters lists the track's blocks in their place
// (none found: a decline). Errors and declines as walk_track_blocks.
CuesOutcome<MatroskaIndex> ensure_every_block(const ReadHandle& file, MatroskaIndex index,
                                              const std::atomic<bool>* stop);

}  // namespace quillora::mkv
