/*
 * Keeps a combo box's items in two places: a vector with each text and its object, and the Qt
 * widget, which receives the texts alone. Lookups read the vector while the current index lives in
 * the widget, so adding and clearing must change both to keep the indexes matching. A shared
 * counter, raised around the program's own changes, keeps the signal handler silent; a user's
 * change finds it at zero and reaches OnChange.
 */
#include "platform/fmx/ListBox.h"

#include <QComboBox>

int TStrings::IndexOf(const UnicodeString& text) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Strings(i) == text)
            return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* object) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Objects(i) == object)
            return i;
    }
    return -1;
}

// The items of a combo box: texts and objects kept here, the texts mirrored into the widget.
class TComboBox::Items_ : public TStrings {
public:
    explicit Items_(TComboBox& box) : m_box(box) {}

    int Count() const override { return static_cast<int>(m_items.size()); }

    UnicodeString Strings(int index) const override
    {
        return valid(index) ? m_items[static_cast<size_t>(index)].text : UnicodeString();
    }

    TObject* Objects(int index) const override
    {
        return valid(index) ? m_items[static_cast<size_t>(index)].object : nullptr;
    }

    int AddObject(const UnicodeString& text, TObject* object) override
    {
        m_items.push_back({text, object});
        if (QComboBox* box = m_box.comboBox()) {
            // Qt makes the first item added to an empty box current, so both that change and the
            // reset to -1 must happen while the counter is raised.
            ++m_box.m_programmatic;
            box->addItem(text.toQString());
            // FMX adds items without making one current.
            if (m_items.size() == 1)
                box->setCurrentIndex(-1);
            --m_box.m_programmatic;
        }
        return Count() - 1;
    }

    void Clear() override
    {
        m_items.clear();
        if (QComboBox* box = m_box.comboBox()) {
            ++m_box.m_programmatic;
            box->clear();
            --m_box.m_programmatic;
        }
    }

private:
    struct Item {
        UnicodeString text;
        TObject* object;
    };

    bool valid(int index) const { return index >= 0 && index < Count(); }

    TComboBox& m_box;
    std::vector<Item> m_items;
};

TComboBox::TComboBox(TComponent* owner) : TControl(owner, new QComboBox, 100, 22), Items(new Items_(*this))
{
    // The signal also fires for changes made by the program, hence the test of the counter. The
    // widget is the connection's context, so the connection ends with it.
    QObject::connect(comboBox(), QOverload<int>::of(&QComboBox::currentIndexChanged), comboBox(), [this](int) {
        if (m_programmatic == 0)
            OnChange(this);
    });
}

TComboBox::~TComboBox()
{
    // The widget outlives the items by a moment; it must not report to a half-destroyed box.
    if (comboBox())
        comboBox()->blockSignals(true);
    delete Items;
}

QComboBox* TComboBox::comboBox() const
{
    return static_cast<QComboBox*>(Widget());
}

void TComboBox::Clear()
{
    Items->Clear();
}

int TComboBox::GetItemIndex() const
{
    QComboBox* box = comboBox();
    if (!box)
        return -1;
    const int index = box->currentIndex();
    return index >= 0 && index < Count() ? index : -1;
}

void TComboBox::SetItemIndex(int index)
{
    QComboBox* box = comboBox();
    if (!box)
        return;
    // Counting, unlike a plain flag, lets such sections nest: the silence lasts until the
    // outermost one ends.
    ++m_programmatic;
    box->setCurrentIndex(index >= 0 && index < Count() ? index : -1);
    --m_programmatic;
}

// Leaves the counter alone, unlike SetItemIndex, which is what lets the signal through to
// OnChange.
void TComboBox::UserSelect(int index)
{
    QComboBox* box = comboBox();
    if (!box || !box->isEnabled() || index < 0 || index >= Count())
        return;
    box->setCurrentIndex(index);  // raises OnChange when the current item changes
}
