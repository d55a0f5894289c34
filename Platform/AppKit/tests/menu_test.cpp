// Menus built item by item: an item inserted at an index stands there, one past the end is appended, and a
// long menu fills in the order given.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/Application.h"
#include "plat/Menu.h"

namespace
{

std::vector<std::string> Titles(const plat::Menu& menu)
{
    std::vector<std::string> titles;
    for (long i = 0; i < menu.ItemCount(); ++i)
        titles.push_back(menu.ItemAt(i).IsSeparator() ? "-" : menu.ItemAt(i).Title());
    return titles;
}

TEST(MenuBuilding, ItemsStandAtTheIndexTheyWereInsertedAt)
{
    plat::Application::Ensure();
    plat::Menu menu = plat::Menu::Create("menu");
    menu.InsertItem(0, "b", 2);
    menu.InsertItem(0, "a", 1); // at the front
    menu.InsertItem(2, "d", 4); // at the end
    menu.InsertItem(2, "c", 3); // between
    menu.InsertSeparator(1);
    menu.InsertItem(99, "e", 5); // past the end: appended
    EXPECT_EQ(Titles(menu), (std::vector<std::string>{"a", "-", "b", "c", "d", "e"}));
    EXPECT_EQ(menu.ItemAt(3).Tag(), 3);

    plat::Menu longMenu = plat::Menu::Create("long");
    for (long i = 0; i < 2000; ++i)
        longMenu.InsertItem(longMenu.ItemCount(), std::to_string(i), i + 1);
    ASSERT_EQ(longMenu.ItemCount(), 2000);
    EXPECT_EQ(longMenu.ItemAt(1999).Tag(), 2000);
    EXPECT_EQ(longMenu.ItemAt(1000).Title(), "1000");
    longMenu.Destroy();
    menu.Destroy();
}

} // namespace
