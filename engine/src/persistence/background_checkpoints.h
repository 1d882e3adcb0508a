// The checkpoint thread: writes the images of automatic checkpoints without the engine lock.
//
// A statement that finds a checkpoint due takes its image under the exclusive hold it already
// has (checkpoint_image.h) and hands it over here; the thread brings the log to disk up to the
// image's re-logged texts (one flusher pass) and writes, fsyncs and publishes the files. One
// image at a time: while one is being written, automatic checkpoints wait for it to finish.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "persistence/checkpoint_image.h"
#include "state/engine_handle.h"

namespace kivdb {

class BackgroundCheckpoints {
  public:
    // Writes the checkpoints of `persistence`, which outlives the thread (the engine's).
    explicit BackgroundCheckpoints(Persistence& persistence);

    // Whether an image is waiting or being written (an automatic checkpoint waits then).
    bool busy() const;
    // Hands an image (with copied stores) to the thread.
    void offer(CheckpointImage image);

    // The thread's body: writes each image offered until stop is requested. A failure is the
    // warning "[CHECKPOINT] WARNING: auto-checkpoint failed: {}"; the log and the previous
    // checkpoint stay whole.
    void run(EngineHandle& handle, std::stop_token stop);

  private:
    Persistence& persistence_;
    mutable std::mutex mutex_;
    std::condition_variable_any offered_;
    std::optional<CheckpointImage> pending_;
    bool writing_ = false;
};

// Sets the log bytes between automatic checkpoints (0: the record interval decides instead;
// with records_too, whichever of the two comes first) and starts sending them to `checkpoints` (made for the engine's persistence); nothing when
// the engine has no persistence.
// Call once at start-up, before clients are served.
void hand_checkpoints_to(Engine& engine, std::shared_ptr<BackgroundCheckpoints> checkpoints,
                         std::uint64_t checkpoint_bytes, bool records_too);

}  // namespace kivdb
