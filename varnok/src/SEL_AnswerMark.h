// The answer mark (private): which object-class element a pick view is asking
// on this thread right now, and the classes that element held when the view
// was built.
//
// A view keeps a host's subclass of ObjectClassFE as a step that it asks per
// object, from any thread, while the host's thread may go on changing the
// element's classes. Around each such call the view sets the mark; the
// inherited ObjectClassFE::IsObjectSupported, asked on the marked element,
// answers from the view's copy of the classes instead of the live set. Any
// other element, and every call outside a view, reads the live set.
#ifndef VARNOK_SEL_ANSWERMARK_H
#define VARNOK_SEL_ANSWERMARK_H

namespace KVR::SEL {

class ObjectClassFE;

namespace detail {

struct AnswerMark {
  // The element being asked; null while a host step of another kind is.
  const ObjectClassFE* element;
  // Its classes at the view's build, ascending, in the view's storage.
  const int* classesBegin;
  const int* classesEnd;
};

// The mark of the call in progress on this thread, or null (defined in
// SEL_PickView.cpp).
extern thread_local const AnswerMark* t_answerMark;

// Marks a view's call to a host step for its lifetime, and puts back the
// mark it found when it ends, by return or by exception (a host's element
// may ask another view from inside its answer).
class ScopedAnswerMark {
 public:
  explicit ScopedAnswerMark(const AnswerMark& mark) noexcept : m_outer(t_answerMark) { t_answerMark = &mark; }
  ~ScopedAnswerMark() { t_answerMark = m_outer; }
  ScopedAnswerMark(const ScopedAnswerMark&) = delete;
  ScopedAnswerMark& operator=(const ScopedAnswerMark&) = delete;

 private:
  const AnswerMark* m_outer;
};

}  // namespace detail
}  // namespace KVR::SEL

#endif  // VARNOK_SEL_ANSWERMARK_H
