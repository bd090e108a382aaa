// The window's value tables: a map from a source code to the entry shown for it.
#pragma once

#include <map>
#include <memory>
#include <string>

// One entry: an id, a text that the program leaves empty, and the display name.
class MyObject {
public:
    MyObject() = default;
    MyObject(int id, std::string name) : m_id(id), m_name(std::move(name)) {}
    // Copying copies the id and the name.
    MyObject(const MyObject& other) : m_id(other.m_id), m_name(other.m_name) {}
    MyObject& operator=(const MyObject& other)
    {
        m_id = other.m_id;
        m_name = other.m_name;
        return *this;
    }

    int getId() const { return m_id; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    const std::string& getText() const { return m_text; }

private:
    int m_id = -1;
    std::string m_text;
    std::string m_name;
};

// An ordered map from id to an owned entry. Entry pointers stay valid until the map is destroyed.
class MyObjectMap {
public:
    // A new entry, or a new name for the entry of that id.
    void addObject(const std::string& name, int id);
    // The entry of the id, or null.
    MyObject* getObject(int id) const;
    // The first entry in ascending id order with that name, or null.
    MyObject* getObject(const std::string& name) const;
    std::size_t size() const { return m_objects.size(); }

private:
    std::map<int, std::unique_ptr<MyObject>> m_objects;
};
