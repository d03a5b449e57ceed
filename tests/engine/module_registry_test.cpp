/*
 * Checks the module registry. Constructing a module definition registers it under its group,
 * creating that group implicitly if needed, and a later named group definition absorbs the
 * implicit one. Parent groups reference child groups, and counts, enumerations and lookups walk a
 * group and then its children in reference order, visiting each group once even across diamonds or
 * cycles. `TARNPckInit` binds the kernel at most once and runs the module init hooks, while
 * `Uninitialize` runs the exit hooks and empties the registry. Definitions are made with `new` and
 * never deleted by the tests, so the fixture empties the registry around every test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/kernel_pointer.hpp"
#include "engine/module_group_definition.hpp"
#include "engine/module_management.hpp"
#include "engine/package_entry.hpp"
#include "host_kernel.hpp"
#include "kernel_binding.hpp"
#include "tarn/engine/module_base.hpp"
#include "tarn/engine/module_definition.hpp"
#include "tarn/runtime/stacked_string.hpp"

namespace {
// The registry of this test program, emptied before and after each test; the kernel is
// bound only by the tests that call TARNPckInit.
class ModuleRegistry : public ::testing::Test {
  protected:
    // `events` is static and outlives each fixture instance, so it is reset here along with the
    // registry.
    void SetUp() override {
        TARNModuleManagement::Uninitialize();
        events.clear();
    }
    void TearDown() override { TARNModuleManagement::Uninitialize(); }

    // Declares a definition with no factory and no hooks. The tests show that construction alone
    // puts it into the group.
    static TARNModuleDefinition* Declare(const char* name, const char* group, void* userData = nullptr) {
        return new TARNModuleDefinition(name, group, nullptr, userData, nullptr, nullptr);
    }
    // With a null table and size 0 this returns a count: 0 for an empty registry with a null
    // group, and -1 for a group that does not exist.
    static int Count(const char* group) { return TARNGetModulesDefStruct(group, nullptr, 0); }
    static std::vector<std::string> Names(const char* group, int max = 16) {
        std::vector<TARNModuleDefinition*> table(max);
        // `n` is the number of definitions written, never more than `max`, taken from the group
        // and its children in walk order.
        const int n = TARNModuleManagement::EnumerateAvailableModules(table.data(), max, group, true);
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) names.push_back(table[i]->name);
        return names;
    }

    // What the hooks saw, in order.
    static std::vector<std::string> events;
    // `data` is the user data given at declaration, and these tests always pass a C string.
    static void ModuleInit(void* data) {
        events.push_back(std::string("init ") + static_cast<const char*>(data));
    }
    static void ModuleExit(void* data) {
        events.push_back(std::string("exit ") + static_cast<const char*>(data));
    }
    static void GroupInit() { events.push_back("group init"); }
    static void GroupExit() { events.push_back("group exit"); }

    HostKernel host;
    // The kernel binds itself; here this program stands for a package, which starts unbound.
    KernelBinding m_unbound{nullptr};
};
std::vector<std::string> ModuleRegistry::events;

// Factory for `Instantiate`: it names the module after its first argument and ignores the user
// data.
TARNModuleBase* MakeModule(const char* name, void*) {
    return new TARNModuleBase(name);
}
}  // namespace

TEST_F(ModuleRegistry, PckInitAcceptsOnlyTheMagicAndKeepsTheFirstKernel) {
    HostKernel other;
    KernelBinding unbound(nullptr);  // as the fixture's kernel, this one binds itself
    // 0x80537 is refused with 0, leaving the kernel unbound and management uninitialized. 0x80538
    // returns 4 each time, but only the first kernel is kept.
    EXPECT_EQ(TARNPckInit(&host.Link(), 0x80537), 0);
    EXPECT_EQ(TARNPrivate::kernel.load(), nullptr);
    EXPECT_FALSE(TARNModuleManagement::initialized);

    EXPECT_EQ(TARNPckInit(static_cast<TARNKernel*>(&host.Link()), 0x80538), 4);
    EXPECT_EQ(TARNPrivate::kernel.load(), &host.Link());
    EXPECT_EQ(TARNPckInit(static_cast<TARNKernel*>(&other.Link()), 0x80538), 4);
    EXPECT_EQ(TARNPrivate::kernel.load(), &host.Link());
}

TEST_F(ModuleRegistry, ModuleInitHooksWaitForPckInitGroupHooksDoNot) {
    static char a[] = "a", b[] = "b";
    new TARNModuleDefinition("A", "G", nullptr, a, ModuleInit, ModuleExit);
    new TARNModuleGroupDefinition("H", GroupInit, GroupExit, nullptr);
    // A group's init hook runs as soon as it is constructed, while A's module init hook is still
    // waiting.
    EXPECT_EQ(events, std::vector<std::string>{"group init"});

    TARNPckInit(static_cast<TARNKernel*>(&host.Link()), 0x80538);
    new TARNModuleDefinition("B", "G", nullptr, b, ModuleInit, ModuleExit);
    TARNPckInit(static_cast<TARNKernel*>(&host.Link()), 0x80538);
    // "init b" is seen by the second `TARNPckInit` at the latest, after "init a".
    EXPECT_EQ(events, (std::vector<std::string>{"group init", "init a", "init b"}));

    events.clear();
    TARNModuleManagement::Uninitialize();
    // Exit hooks run in declaration order, and the group's exit hook runs after them.
    EXPECT_EQ(events, (std::vector<std::string>{"exit a", "exit b", "group exit"}));
}

TEST_F(ModuleRegistry, CountsAndEnumerationOfDefinitions) {
    EXPECT_EQ(Count(nullptr), 0);
    // An unknown group counts -1 even when the registry holds nothing.
    EXPECT_EQ(Count("X"), -1);

    static int model;
    Declare("TARNmodel", "TARNComponent", &model);
    EXPECT_EQ(Count(nullptr), 1);
    EXPECT_EQ(Count("TARNComponent"), 1);
    EXPECT_EQ(Count("Unknown"), -1);

    // With a table, the results are the definitions' user data pointers, so `out[0]` receives
    // `&model`.
    void* out[2] = {nullptr, nullptr};
    // A size of 0 writes nothing and returns 0 instead of the count.
    EXPECT_EQ(TARNGetModulesDefStruct(nullptr, out, 0), 0);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(TARNGetModulesDefStruct(nullptr, out, 2), 1);
    EXPECT_EQ(out[0], &model);
    EXPECT_EQ(TARNGetModulesDefStruct("TARNComponent", out, 1), 1);
    // An unknown group returns 0 when given a table, but -1 when counted with a null table.
    EXPECT_EQ(TARNGetModulesDefStruct("Unknown", out, 2), 0);
}

TEST_F(ModuleRegistry, EnumerationStopsAtMaxAndWalksChildrenInOrder) {
    Declare("A1", "A");
    Declare("A2", "A");
    Declare("B1", "B");
    Declare("C1", "C");
    ASSERT_TRUE(TARNModuleManagement::ReferenceChildGroup("A", "B"));
    ASSERT_TRUE(TARNModuleManagement::ReferenceChildGroup("A", "C"));
    EXPECT_EQ(Count("A"), 4);
    // A's own definitions come first, then B's and C's, in the order the children were referenced.
    // A `max` of 3 cuts the list after B1.
    EXPECT_EQ(Names("A"), (std::vector<std::string>{"A1", "A2", "B1", "C1"}));
    EXPECT_EQ(Names("A", 3), (std::vector<std::string>{"A1", "A2", "B1"}));
    EXPECT_EQ(Names(nullptr), (std::vector<std::string>{"A1", "A2", "B1", "C1"}));
    // Counts A itself plus its two children.
    EXPECT_EQ(TARNModuleManagement::NumberOfReferencedGroups("A"), 3);
    EXPECT_EQ(TARNModuleManagement::FindModule("C1", "A", true)->name, std::string("C1"));
    // With false, only A's own definitions are searched, so C1 in child C is not found.
    EXPECT_EQ(TARNModuleManagement::FindModule("C1", "A", false), nullptr);
}

TEST_F(ModuleRegistry, ChildOutsideTheListCountsMinusOneButEnumeratesNothing) {
    Declare("P1", "P");
    Declare("P2", "P");
    Declare("C1", "C");
    TARNModuleManagement::ReferenceChildGroup("P", "C");
    TARNModuleGroupDefinition* child = TARNModuleManagement::FindGroup("C");
    // With false the group leaves the registry's list without being destroyed, so the test deletes
    // it at the end.
    TARNModuleManagement::RemoveGroup(child, false);

    EXPECT_EQ(Count("P"), 1);
    EXPECT_EQ(TARNModuleManagement::NumberOfReferencedGroups("P"), 0);
    EXPECT_EQ(Names("P"), (std::vector<std::string>{"P1", "P2"}));
    delete child;
}

TEST_F(ModuleRegistry, DuplicateNameInAGroupThrowsTheMessage) {
    Declare("TARNmodel", "TARNComponent");
    try {
        Declare("TARNmodel", "TARNComponent");
        FAIL() << "the duplicate was accepted";
    } catch (const TARNStackedString<40>& message) {
        EXPECT_STREQ(message.c_str(), "Module TARNmodel already referenced in the category TARNComponent\n");
    }
    EXPECT_EQ(Count("TARNComponent"), 1);
    // The same name in another group is another model.
    EXPECT_NO_THROW(Declare("TARNmodel", "Other"));

    // Names too long for a short buffer still give the whole message.
    const std::string longName(120, 'n');
    // The 120-character name plus the message text is far longer than the 40 of the thrown type,
    // and the test expects every character back.
    Declare(longName.c_str(), "TARNComponent");
    try {
        Declare(longName.c_str(), "TARNComponent");
        FAIL() << "the duplicate was accepted";
    } catch (const TARNStackedString<40>& message) {
        EXPECT_EQ(std::string(message.c_str()),
                  "Module " + longName + " already referenced in the category TARNComponent\n");
    }
}

TEST_F(ModuleRegistry, GroupWithoutNameIsRefused) {
    // A null group name throws a `const char*`, whether it reaches a group definition directly or
    // comes through a module definition.
    EXPECT_THROW(new TARNModuleGroupDefinition(nullptr, nullptr, nullptr, nullptr), const char*);
    EXPECT_THROW(Declare("A", nullptr), const char*);
}

// Declaring A creates G implicitly, and Parent references it. Constructing a named G then replaces
// that group: it takes over A, it becomes A's group name, and it becomes Parent's child.
TEST_F(ModuleRegistry, NamedGroupAbsorbsTheImplicitGroupAndItsReferences) {
    TARNModuleDefinition* a = Declare("A", "G");
    TARNModuleManagement::ReferenceChildGroup("Parent", "G");
    TARNModuleGroupDefinition* implicit = TARNModuleManagement::FindGroup("G");

    auto* named = new TARNModuleGroupDefinition("G", GroupInit, nullptr, nullptr);
    EXPECT_NE(named, implicit);
    EXPECT_EQ(TARNModuleManagement::FindGroup("G"), named);
    EXPECT_EQ(named->FindModule("A", false), a);
    EXPECT_EQ(a->groupName, named->name);
    // The parent now references the absorbing group, not the destroyed one.
    ASSERT_EQ(TARNModuleManagement::FindGroup("Parent")->children.Count(), 1);
    EXPECT_EQ(TARNModuleManagement::FindGroup("Parent")->children.Head()->Value(), named);
    EXPECT_EQ(Count("Parent"), 1);
}

TEST_F(ModuleRegistry, DestroyedGroupLeavesEveryParent) {
    Declare("C1", "C");
    TARNModuleManagement::ReferenceChildGroup("P", "C");
    TARNModuleManagement::ReferenceChildGroup("Q", "C");
    // With true the group is destroyed, and both parents lose it from their children.
    TARNModuleManagement::RemoveGroup("C", true);
    EXPECT_EQ(TARNModuleManagement::FindGroup("P")->children.Count(), 0);
    EXPECT_EQ(TARNModuleManagement::FindGroup("Q")->children.Count(), 0);
    EXPECT_EQ(Count("P"), 0);
}

TEST_F(ModuleRegistry, GroupParentIsFoundOrCreated) {
    // The parent name "Parent" is unknown, so that group is created and made to reference Child.
    // The total of referenced groups is then 2.
    new TARNModuleGroupDefinition("Child", nullptr, nullptr, "Parent");
    Declare("C1", "Child");
    EXPECT_EQ(Count("Parent"), 1);
    EXPECT_EQ(TARNModuleManagement::NumberOfReferencedGroups(nullptr), 2);
}

TEST_F(ModuleRegistry, EveryWalkVisitsAGroupOnceAndCyclesAreRefused) {
    Declare("D1", "D");
    TARNModuleManagement::ReferenceChildGroup("A", "B");
    TARNModuleManagement::ReferenceChildGroup("A", "C");
    TARNModuleManagement::ReferenceChildGroup("B", "D");
    TARNModuleManagement::ReferenceChildGroup("C", "D");
    // Referencing A→B again still returns true, but the list keeps one entry.
    EXPECT_TRUE(TARNModuleManagement::ReferenceChildGroup("A", "B"));  // already there: kept once
    // D is reached through both B and C yet is counted once. The four referenced groups are A, B,
    // C and D.
    EXPECT_EQ(Count("A"), 1);
    EXPECT_EQ(Names("A"), std::vector<std::string>{"D1"});
    EXPECT_EQ(TARNModuleManagement::NumberOfReferencedGroups("A"), 4);

    // Both calls are refused because each would make D reach itself, and D keeps no children.
    EXPECT_FALSE(TARNModuleManagement::ReferenceChildGroup("D", "A"));
    EXPECT_FALSE(TARNModuleManagement::ReferenceChildGroup("D", "D"));
    EXPECT_EQ(TARNModuleManagement::FindGroup("D")->children.Count(), 0);

    // A cycle that comes in through absorption still ends every walk.
    TARNModuleManagement::FindGroup("D")->AddChildGroup(TARNModuleManagement::FindGroup("A"));
    EXPECT_EQ(Count("A"), 1);
    EXPECT_EQ(Names("D"), std::vector<std::string>{"D1"});
    std::vector<TARNModuleGroupDefinition*> groups(8);
    EXPECT_EQ(TARNModuleManagement::EnumerateAvailableGroups(groups.data(), 8, "D", true), 4);
}

TEST_F(ModuleRegistry, InstantiateRemembersTheDefinition) {
    auto* definition = new TARNModuleDefinition("M", "G", MakeModule, nullptr, nullptr, nullptr);
    Declare("NoFactory", "G");
    TARNModuleBase* module = TARNModuleManagement::Instantiate("m1", "M", "G");
    ASSERT_NE(module, nullptr);
    EXPECT_STREQ(module->Name(), "m1");
    EXPECT_EQ(module->definition, definition);
    delete module;
    // With a null group, NoFactory has no factory and Missing is not declared, and both return
    // null.
    EXPECT_EQ(TARNModuleManagement::Instantiate("m2", "NoFactory", nullptr), nullptr);
    EXPECT_EQ(TARNModuleManagement::Instantiate("m2", "Missing", nullptr), nullptr);
}

TEST_F(ModuleRegistry, SortOrdersByTheComparisonAndFlag) {
    TARNModuleDefinition* table[] = {Declare("c", "G"), Declare("a", "G"), Declare("b", "G")};
    auto before = [](TARNModuleDefinition* x, TARNModuleDefinition* y) {
        return std::string(x->name) < y->name;
    };
    // The table is sorted in place. True orders by the comparison, and false gives the reverse
    // order.
    TARNModuleManagement::SortModuleDefinitionTable(table, 3, before, true);
    EXPECT_EQ(std::string(table[0]->name) + table[1]->name + table[2]->name, "abc");
    TARNModuleManagement::SortModuleDefinitionTable(table, 3, before, false);
    EXPECT_EQ(std::string(table[0]->name) + table[1]->name + table[2]->name, "cba");
}

TEST(ModuleBase, RenameReplacesTheNameOrTheModulePrefixOnly) {
    struct Case {
        const char* name;
        const char* oldName;
        const char* newName;
        const char* expected;
    } cases[] = {
        {"cam", "cam", "camera", "camera"},         {"cam", "cam", nullptr, nullptr},
        {"cam.out", "cam", "camera", "camera.out"}, {"camout", "cam", "camera", "camout"},
        {"other", "cam", "camera", "other"},
    };
    for (const Case& c : cases) {
        TARNModuleBase module(c.name);
        // The whole name is replaced when it equals the old name, and a null new name leaves the
        // name null. A prefix is replaced only when a '.' follows it, so "camout" and "other" keep
        // their names.
        module.Rename(c.oldName, c.newName);
        if (c.expected)
            EXPECT_STREQ(module.Name(), c.expected) << c.name;
        else
            EXPECT_EQ(module.Name(), nullptr) << c.name;
    }
}
