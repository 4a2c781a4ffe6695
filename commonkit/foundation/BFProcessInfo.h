// Facts about the running process, the user's defaults, the kit's own bundle,
// a minimal notification centre and the layer's exception.
#ifndef BASALT_BFPROCESSINFO_H
#define BASALT_BFPROCESSINFO_H

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "BFObject.h"

class BFArray;

class BF_API BFProcessInfo {
 public:
  // Host, process, time, random bits and a counter: unique across hosts and calls.
  static std::string GloballyUniqueString();
  static std::string HostName();
  static int ProcessIdentifier();
};

class BF_API BFUserDefaults {
 public:
  // "MonthNameArray": the twelve month names of the user's LC_TIME setting
  // (autoreleased); null for any other key.
  static BFArray* ArrayForKey(const std::string& key);
  // No text defaults are kept: null for every key.
  static const char* StringForKey(const std::string& key);
};

// The kit's bundle: the folder that holds Basalt.so, its resources in "res".
class BF_API BFBundle {
 public:
  static const BFBundle& KitBundle();
  const std::string& bundlePath() const { return m_path; }
  std::string resourcePath() const { return m_path + "/res"; }
  // The resource's path, or empty when there is no such file.
  std::string pathForResource(const std::string& name, const std::string& type) const;
  // Texts are not translated: the key is the text.
  std::string localizedString(const std::string& key, const std::string& table) const;

 private:
  explicit BFBundle(std::string path) : m_path(std::move(path)) {}
  std::string m_path;
};

// Observers registered for a name (empty: every name) and, optionally, one
// sending object are called in registration order when a notification is posted.
class BF_API BFNotificationCenter {
 public:
  using Callback = std::function<void(const std::string& name, BFObject* object)>;
  static BFNotificationCenter& DefaultCenter();
  void addObserver(const void* observer, Callback callback, const std::string& name, const BFObject* object);
  void removeObserver(const void* observer);
  void postNotification(const std::string& name, BFObject* object);

 private:
  struct Observer {
    const void* observer;
    Callback callback;
    std::string name;
    const BFObject* object;
  };
  std::vector<Observer> m_observers;
};

class BF_API BFException : public std::exception {
 public:
  BFException(std::string name, std::string reason) : m_name(std::move(name)), m_reason(std::move(reason)) {}
  const std::string& name() const { return m_name; }
  const std::string& reason() const { return m_reason; }
  const char* what() const noexcept override { return m_reason.c_str(); }

 private:
  std::string m_name;
  std::string m_reason;
};

#endif
