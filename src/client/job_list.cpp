// The pending jobs, held encoded and read one at a time.
#include "client/client.hpp"

namespace tideloom::client {

JobList::Iterator::Iterator(const std::string& text, size_t at) : text_(&text), at_(at) { read(); }

JobList::Iterator& JobList::Iterator::operator++() {
  const size_t end = text_->find('\n', at_);
  at_ = end == std::string::npos ? text_->size() : end + 1;
  read();
  return *this;
}

void JobList::Iterator::read() {
  if (at_ >= text_->size()) {
    job_ = Json();
    return;
  }
  const size_t end = text_->find('\n', at_);
  auto job = support::json::parse(std::string_view(*text_).substr(at_, end - at_));
  job_ = job.has_value() ? std::move(*job) : Json::object();  // the client wrote it: always an object
}

Json JobList::operator[](size_t i) const {
  Iterator it = begin();
  for (size_t k = 0; k < i && it != end(); ++k) ++it;
  return *it;
}

void JobList::add(std::string_view encoded) {
  text_.append(encoded);
  text_ += '\n';
  ++count_;
}

void JobList::clear() {
  text_.clear();
  count_ = 0;
}

}  // namespace tideloom::client
