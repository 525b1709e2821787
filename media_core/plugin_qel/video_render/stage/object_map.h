// avcore::ObjectMap: id to weak pointer, through which the canvas finds its views and
// animations without owning them. Confined to the render thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_OBJECT_MAP_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_OBJECT_MAP_H_

#include <stdint.h>

#include <map>
#include <memory>

#include "media_core/common/log/sdk_log.h"

namespace avcore {

template <typename T>
class ObjectMap {
 public:
  // Inserts when id is absent; an id already present keeps its first entry (logged).
  void Add(int32_t id, std::weak_ptr<T> object) {
    if (!objects_.emplace(id, std::move(object)).second) {
      SDK_LOGW("VideoRender", "video render vid has id %d", id);
    }
  }
  void Erase(int32_t id) {
    if (objects_.erase(id) > 0) SDK_LOGW("VideoRender", "video render vid erase id %d", id);
  }
  // A copy of the entry, empty when id is absent.
  std::weak_ptr<T> Get(int32_t id) const {
    auto it = objects_.find(id);
    return it == objects_.end() ? std::weak_ptr<T>() : it->second;
  }
  bool Contains(int32_t id) const { return objects_.count(id) > 0; }
  size_t size() const { return objects_.size(); }
  void Clear() { objects_.clear(); }

 private:
  std::map<int32_t, std::weak_ptr<T>> objects_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_OBJECT_MAP_H_
