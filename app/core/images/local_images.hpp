#pragma once
// The commands behind the viewer's local-images bar: the grant of a document's images and the
// remembered "Always".
#include "core/app/commands.hpp"
#include "core/images/image_access.hpp"

namespace quillora {

// allow_local_images: grants the calling window its document's local images; answers the token
// and, for each distinct target, its page address or null (missing, refused).
void allow_local_images_command(AppContext& ctx, Invocation inv, Reply reply);
// get_local_images_always / set_local_images_always {always}: the remembered "Always".
CommandResult get_local_images_always_command(AppContext& ctx, const Invocation& inv);
CommandResult set_local_images_always_command(AppContext& ctx, const Invocation& inv);

// Forgets a closed window's grant.
void drop_image_grants(AppContext& ctx, const std::string& label);

}  // namespace quillora
