#include "editor/lists/LayerListModel.h"

#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Pointer = KOVA_Template::Pointer;

// Four layers named by their letter, "a" lowest: rows show d, c, b, a.
class LayerListModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Layers are added lowest first, so tmpl->layers() lists a, b, c, d, the reverse of the
        // model's rows.
        tmpl = KOVA_Template::init();
        for (const char* name : {"a", "b", "c", "d"}) {
            const Pointer layer = KOVA_Template::initForCopy();
            layer->setLayerType(KOVA_Template::layerTypeTextbox);
            layer->setStringValue(QString::fromLatin1(name));
            tmpl->addLayer(layer);
        }
        model.setLayers(tmpl->layers());
        // The model passes the moved layers and one z-level string per layer at the same index.
        // The handler writes each string onto its layer and re-sorts the template, so
        // tmpl->layers() shows the order the drop produced.
        model.setReorderHandler([this](const KOVA_Template::List& layers, const QStringList& levels) {
            for (qsizetype index = 0; index < layers.size(); ++index)
                layers.at(index)->setZLevelString(levels.at(index));
            tmpl->sortLayers();
        });
    }

    // The rows from top to bottom after the drop, or the refusal.
    QString drop(const QList<int>& rows, int row)
    {
        // The caller owns the object that mimeData returns, and unique_ptr deletes it on every
        // path, including a refusal.
        std::unique_ptr<QMimeData> data(model.mimeData(indexesOf(rows)));
        // Column 0 with an invalid parent makes this a drop between rows, landing above `row`.
        if (!model.dropMimeData(data.get(), Qt::MoveAction, row, 0, {}))
            return QStringLiteral("refused");
        QString order;
        const KOVA_Template::List layers = tmpl->layers();
        // Walking the lowest-first list backwards gives the rows top to bottom, for example "dcba"
        // before any drop.
        for (auto layer = layers.crbegin(); layer != layers.crend(); ++layer)
            order += (*layer)->stringValue();
        return order;
    }

    // Both columns of each row are added, as a row selection would supply them. Row 0 therefore
    // yields two indexes, and draggedRows must still report it once.
    QModelIndexList indexesOf(const QList<int>& rows) const
    {
        QModelIndexList indexes;
        for (const int row : rows) {
            indexes.append(model.index(row, 0));
            indexes.append(model.index(row, 1));
        }
        return indexes;
    }

    Pointer tmpl;
    LayerListModel model;
};

TEST_F(LayerListModelTest, RowsShowTheTopmostLayerFirst)
{
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.layerForRow(0)->stringValue(), QStringLiteral("d"));
    EXPECT_EQ(model.layerForRow(3)->stringValue(), QStringLiteral("a"));
    // Rows past either end have no layer rather than failing.
    EXPECT_EQ(model.layerForRow(4), nullptr);
    EXPECT_EQ(model.layerForRow(-1), nullptr);
    // The lowest layer sits on the last row, mirroring layerForRow.
    EXPECT_EQ(model.rowForLayer(tmpl->layers().first()), 3);
    EXPECT_EQ(model.rowForLayer(nullptr), -1);
}

// A picture's layer is listed by its file's name, a new one by its type's name.
TEST_F(LayerListModelTest, PictureLayersAreListedByFileName)
{
    struct Case {
        unsigned type;
        const char* path;
        const char* listed;
    };
    const Case cases[] = {
        {KOVA_Template::layerTypeGraphic, "/srv/kova/Graphics/Sun.png", "Sun.png"},
        {KOVA_Template::layerTypeImage, "Harbour.jpg", "Harbour.jpg"},
        {KOVA_Template::layerTypeGraphic, nullptr, "graphic"},
        {KOVA_Template::layerTypeTextbox, nullptr, "textbox"},
    };
    // Each case makes a layer on this page and then lists only that layer, so its name appears at
    // row 0, column 1.
    const Pointer page = KOVA_Template::init();
    page->setFrame({0, 0, 1000, 1000});
    for (const Case& listed : cases) {
        const Pointer layer = page->addLayerOfType(listed.type);
        // A full path is listed by its last part, for example "Sun.png". With no path, the layer
        // type's name is listed instead.
        if (listed.path)
            layer->setGraphicPath(QString::fromLatin1(listed.path));
        model.setLayers({layer});
        EXPECT_EQ(model.index(0, 1).data().toString(), QLatin1String(listed.listed));
    }
}

TEST_F(LayerListModelTest, OneMimeObjectCarriesEveryDraggedRow)
{
    // Rows dragged as 2 then 0, two indexes each, come back once each in ascending order.
    std::unique_ptr<QMimeData> data(model.mimeData(indexesOf({2, 0})));
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("com.morvanta.kova.template.layer.index")});
    EXPECT_EQ(LayerListModel::draggedRows(data.get()), (QList<int>{0, 2}));
    QMimeData other;
    other.setText(QStringLiteral("1"));
    // Data carrying only text yields no rows, so a foreign drag moves nothing.
    EXPECT_TRUE(LayerListModel::draggedRows(&other).isEmpty());
}

// Every drop position for one and for two dragged rows of d, c, b, a (rows 0 to 3;
// dropping at 4 is below the last row).
TEST_F(LayerListModelTest, DropsGiveTheExpectedOrder)
{
    struct Case {
        QList<int> dragged;
        int row;
        const char* expected;
    };
    // For example, dragging row 3 (a) to row 1 places it above c, giving d, a, c, b. A drop at the
    // dragged row or the row just below it leaves the order unchanged and is refused.
    const Case cases[] = {
        {{3}, 0, "adcb"}, // bottom onto top: highest
        {{3}, 1, "dacb"},
        {{3}, 2, "dcab"},
        {{3}, 3, "refused"}, // onto itself
        {{3}, 4, "refused"}, // directly below itself
        {{0}, 0, "refused"},
        {{0}, 1, "refused"},
        {{0}, 2, "cdba"},
        {{0}, 3, "cbda"},
        {{0}, 4, "cbad"},
        {{1}, 0, "cdba"},
        {{1}, 3, "dbca"},
        {{0, 1}, 3, "bdca"},
        {{0, 1}, 4, "badc"},
        {{2, 3}, 0, "badc"},
        {{2, 3}, 1, "dbac"},
        {{0, 2}, 4, "cadb"},
        {{1, 3}, 0, "cadb"},
    };
    for (const Case& test : cases) {
        // Each successful drop re-sorts the template, so the fixture is rebuilt from d, c, b, a
        // before every case.
        SetUp();
        EXPECT_EQ(drop(test.dragged, test.row), QString::fromLatin1(test.expected))
            << "rows " << test.dragged.first() << (test.dragged.size() > 1 ? "+" : "") << " above " << test.row;
    }
}

// A new list moves, removes and inserts rows, never resetting the model: the selection
// stays on its layer.
TEST_F(LayerListModelTest, ANewListKeepsTheSelectionOnItsLayer)
{
    // abcd holds the layers lowest first, and e belongs to no template.
    const KOVA_Template::List abcd = tmpl->layers();
    const Pointer e = KOVA_Template::initForCopy();
    const struct {
        const char* change;
        KOVA_Template::List layers;
    } cases[] = {
        {"restacked", {abcd[1], abcd[0], abcd[3], abcd[2]}},
        {"one removed", {abcd[0], abcd[1], abcd[3]}},
        {"one added", {abcd[0], abcd[1], abcd[2], abcd[3], e}},
        {"added, removed and restacked", {e, abcd[3], abcd[1]}},
    };
    for (const auto& [change, layers] : cases) {
        SCOPED_TRACE(change);
        model.setLayers(abcd);
        QItemSelectionModel selection(&model);
        selection.select(model.index(model.rowForLayer(abcd[1]), 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // A model reset would clear the selection. Seeing no reset, with b still selected, shows
        // that setLayers moved, removed and inserted rows instead.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setLayers(layers);
        EXPECT_EQ(model.layers(), layers);
        EXPECT_EQ(reset.size(), 0);
        const QModelIndexList selected = selection.selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(model.layerForRow(selected.first().row()), abcd[1]);
    }
}

TEST_F(LayerListModelTest, DropOnARowLandsAboveIt)
{
    std::unique_ptr<QMimeData> data(model.mimeData(indexesOf({3})));
    // With row -1 and a valid parent, the target row is the parent's row. Row 0 puts a above d,
    // while row 3 is a itself and is refused.
    EXPECT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, -1, model.index(0, 0)));
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, -1, model.index(3, 0)));
    // A copy is refused even at a position where a move of the same row would be accepted.
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::CopyAction, 0, 0, {}));
}

} // namespace
