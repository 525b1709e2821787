#include "media_core/plugin_qel/video_render/views/video_view.h"

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/items/video_frame.h"
#include "media_core/plugin_qel/video_render/glxx/glxx_utils.h"
#include "media_core/plugin_qel/video_render/views/view_ops.h"

namespace avcore {
namespace {

constexpr char kTag[] = "VideoView";

// The program of each image format, and the range it reads: full range (0-255, JPEG) for the
// planar formats I420 (5), J420 (9), J444 (11) and I444 (12) and for the semi-planar NV12 (8,
// "pNV21Full", U first) and J420sp (10); video range (16-235) for NV21 (7, V first). Camera I444
// frames share the full-range 4:4:4 program, as camera I420 frames share the full-range 4:2:0 one.
const char* ProgramFor(int32_t format) {
  switch (format) {
    case 0:
    case 1:
    case 4:
      return "pRGBAnormal";
    case 3:
      return "pBGRA";
    case 5:
      return "pI420";
    case 7:
      return "pI420sp";
    case 8:
      return "pNV21Full";
    case 9:
      return "pJ420";
    case 10:
      return "pJ420sp";
    case 11:
    case 12:
      return "pJ444";
    default:
      return nullptr;
  }
}

}  // namespace

VideoView::VideoView(int32_t id, int32_t layer)
    : View(id, layer), yuv_(std::make_unique<YuvTexture>()) {
  mesh_.BuildPositions();
  mesh_.BuildTexCoords();
  dirty_ = true;
}

VideoView::~VideoView() {
  if (position_buffer_ != 0) GlUtil::DeleteBuffers(1, &position_buffer_);
  DropTexCoordBuffer();
}

void VideoView::DropTexCoordBuffer() {
  if (tex_coord_buffer_ != 0) GlUtil::DeleteBuffers(1, &tex_coord_buffer_);
  tex_coord_buffer_ = 0;
}

int32_t VideoView::OnOperation(std::unique_ptr<RenderOperation>& op) {
  switch (op->code_) {
    case RENDER_OP_SET_IMAGE: {
      auto* p = PayloadOf<RenderOpSetImage>(op.get());
      if (p == nullptr) return 0;
      const ImagePlacement& pl = p->placement_;
      position_[0] = 2.0f * pl.position_[0] - 1.0f;
      position_[1] = 1.0f - 2.0f * pl.position_[1];
      position_[2] = pl.position_[2];
      SetRotation(pl.angle_, pl.axis_);
      size_[0] = pl.size_[0];
      size_[1] = pl.size_[1];
      size_[2] = pl.size_[2];
      if (life_state_ != kRemoved) life_state_ = kLayoutNeeded;
      SDK_LOGD(kTag, "image param pos %f %f size %f %f r %f", position_[0], position_[1], size_[0],
               size_[1], rotation_angle_);
      op.reset();
      return 0;
    }
    case RENDER_OP_FLIP_Y:
      mirror_[1] = -mirror_[1];
      return 0;
    case RENDER_OP_FLIP_X:
      mirror_[0] = -mirror_[0];
      SDK_LOGD(kTag, "render operation flip !");
      return 0;
    case RENDER_OP_SET_FRAME: {
      auto* p = PayloadOf<RenderOpSetFrame>(op.get());
      if (p == nullptr || p->frame_ == nullptr) return 0;
      const qel::VideoFrame& frame = *p->frame_;
      if (frame.data_ == nullptr) {
        // A frame whose buffer could not be allocated keeps its sizes; there is nothing to read.
        SDK_LOGW(kTag, "video view frame without bytes %dx%d", frame.width_, frame.height_);
        op.reset();
        return 0;
      }
      if (frame.width_ != last_width_ || frame.height_ != last_height_ ||
          frame.rotation_ != last_rotation_) {
        last_width_ = frame.width_;
        last_height_ = frame.height_;
        last_rotation_ = frame.rotation_;
        dirty_ = true;
      }
      float* coordinates = mesh_.tex_coords();
      const float right_edge[3] = {coordinates[4], coordinates[8], coordinates[10]};
      yuv_->Update(YuvFrameOf(frame), coordinates);
      if (coordinates[4] != right_edge[0] || coordinates[8] != right_edge[1] ||
          coordinates[10] != right_edge[2]) {
        // A new line size moved the right edge of the picture: the buffer made from the old
        // coordinates would show the padding.
        DropTexCoordBuffer();
      }
      const int32_t format = static_cast<int32_t>(frame.format_);
      if (format != last_format_) {
        // Each format has its own program; the next draw takes the new one.
        program_ = nullptr;
        last_format_ = format;
      }
      if ((last_format_ == 3 || last_format_ == 4) && !flipped_once_) {
        mirror_[1] = -mirror_[1];
        flipped_once_ = true;
      }
      op.reset();
      return 0;
    }
    default:
      return 0;
  }
}

bool VideoView::UpdateLayout() {
  SDK_LOGD(kTag, "video view fix aspect width %d height %d", pixel_width_, pixel_height_);
  if (pixel_width_ * pixel_height_ == 0) return false;
  const float aspect = static_cast<float>(pixel_width_) / static_cast<float>(pixel_height_);
  return yuv_->CutMode(aspect, 0.5f, &texture_matrix_, size_) != 0;
}

bool VideoView::FillsTarget() const {
  return yuv_->GetFormat() != -1 && ProgramFor(last_format_) != nullptr &&
         (program_ != nullptr || shader_library_ != nullptr) && !dirty_ && PlacedOverWholeTarget();
}

int32_t VideoView::Draw(int64_t /*draw_arg*/) {
  if (yuv_->GetFormat() == -1) {
    SDK_LOGD(kTag, "video view VOREL_RENDER_DATA_MISSED !");
    return kRenderNothingToDraw;
  }
  if (program_ == nullptr && shader_library_ != nullptr) {
    const char* name = ProgramFor(last_format_);
    // Formats without a program draw nothing.
    if (name == nullptr) return kRenderNothingToDraw;
    program_ = shader_library_->GetProgram(name);
  }
  if (program_ == nullptr) return kRenderUnknown;
  if (position_buffer_ == 0) {
    GlUtil::CreateVertexBuffer(&position_buffer_, mesh_.positions(),
                               mesh_.array_vertex_count() * 3);
  }
  if (tex_coord_buffer_ == 0) {
    GlUtil::CreateVertexBuffer(&tex_coord_buffer_, mesh_.tex_coords(),
                               mesh_.array_vertex_count() * 2);
  }
  program_->Use();
  glBindBuffer(GL_ARRAY_BUFFER, position_buffer_);
  program_->SetAttributeBuffer("aVtx", nullptr, 3, 0);
  glBindBuffer(GL_ARRAY_BUFFER, tex_coord_buffer_);
  program_->SetAttributeBuffer("aPos", nullptr, 2, 0);
  program_->SetUniformMatrix4fv("uTxtMat", texture_matrix_.data(), GL_FALSE, 1);
  program_->SetUniformMatrix4fv("uProjMat", model_matrix_.data(), GL_FALSE, 1);
  if (yuv_->Bind(program_, GL_TEXTURE0) != -1) mesh_.Draw();
  program_->SetAttribute("aVtx", nullptr, 3);
  program_->SetAttribute("aPos", nullptr, 2);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  program_->Unuse();
  return kRenderDrawn;
}

}  // namespace avcore
