#pragma once

namespace zazadurad {

// ObjectBase: root of the logic object's class tree. Owns nothing; its only
// virtual operation is the destructor, so a logic object can be deleted through
// any of its bases.
class ObjectBase {
 public:
  virtual ~ObjectBase() = default;
};

}  // namespace zazadurad
