/*
 * Checks the settings store and its key-path bindings over a storage kept in memory. Each test
 * starts with an empty storage and the defaults registered; calling open() again replaces the
 * store and the bindings but keeps the storage, which stands for a new run of the program. Reads
 * fall back from stored values to the defaults, and observers report changes of that effective
 * value, not of the storage.
 */
#include <gtest/gtest.h>

#include "settings/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimSettingsStorage.h"

namespace tarnlow::test {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, because the store and the bindings built on it refer
    // to it.
    sim::SimSettingsStorage storage;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DefaultsController> bindings;
    std::vector<std::string> reports;

    void SetUp() override { open(); }
    // A new run over the same storage, with the defaults set registered as at start-up.
    void open() {
        // The bindings refer to the store, so they must go before the next line replaces it. Their
        // observers go with them, so a test that reopens and still wants reports must call
        // observe() again.
        bindings.reset();
        defaults = std::make_unique<UserDefaults>(storage);
        bindings = std::make_unique<DefaultsController>(*defaults);
        defaults->registerDefaults(preferenceDefaults());
        bindings->setInitialValues(preferenceDefaults());
    }
    // Reports carry the full key path, such as "values.MouseButton", not the bare key. The
    // callback appends to the fixture's list, which open() does not clear.
    void observe(const char* key) {
        bindings->addObserver(std::string("values.") + key,
                              [this](const std::string& path) { reports.push_back(path); });
    }
};

TEST_F(SettingsTest, EmptyDomainReadsTheDefaults) {
    EXPECT_TRUE(defaults->boolForKey(HKEnableHotKeyKey));
    EXPECT_EQ(defaults->stringForKey(HKTriggerKey), "\xCB\x84Z");
    EXPECT_EQ(defaults->unsignedIntegerForKey(HKTriggerCharacterKey), 6u);
    EXPECT_EQ(defaults->unsignedIntegerForKey(HKTriggerModifiersKey), 0x80000u);
    EXPECT_TRUE(defaults->boolForKey(HKFoldAlternateKey));
    EXPECT_FALSE(defaults->boolForKey(HKShowKeyEquivalentsKey));
    EXPECT_TRUE(defaults->boolForKey(HKShowAppleMenuKey));
    EXPECT_TRUE(defaults->boolForKey(HKShowStatusBarIconKey));
    EXPECT_TRUE(defaults->boolForKey(HKShowTarnlowMenuKey));
    EXPECT_FALSE(defaults->boolForKey(HKLaunchOnLoginKey));
    EXPECT_EQ(defaults->integerForKey(HKFontSizeSmallKey), 11);
    EXPECT_EQ(defaults->integerForKey(HKTitleFontSizeSmallKey), 0);
    EXPECT_TRUE(defaults->boolForKey(HKShowApplicationMenuKey));
    EXPECT_FALSE(defaults->boolForKey(HKEnableMouseButtonKey));
    EXPECT_EQ(defaults->unsignedIntegerForKey(HKMouseButtonKey), 2u);
    EXPECT_TRUE(defaults->boolForKey(HKTypeToSearchKey));
    // The count makes a new default fail here until this test is extended to cover it.
    EXPECT_EQ(preferenceDefaults().size(), 16u);
    // The first-run flag is not in the defaults set.
    EXPECT_FALSE(defaults->objectForKey(HKFirstRunKey).has_value());
    // A missing flag and a stored false read alike through boolForKey, hence the separate check
    // for a value above.
    EXPECT_FALSE(defaults->boolForKey(HKFirstRunKey));
    // Registering stores nothing.
    EXPECT_TRUE(storage.values.empty());
    EXPECT_EQ(storage.saveCount, 0);
}

// A variant compares unequal when the alternatives differ, even for the same number, so a default
// that changed its integer type would no longer equal a stored value of the old type.
TEST_F(SettingsTest, DefaultsKeepTheirTypes) {
    const auto d = preferenceDefaults();
    EXPECT_TRUE(std::holds_alternative<bool>(d.at(HKEnableHotKeyKey)));
    EXPECT_TRUE(std::holds_alternative<std::string>(d.at(HKTriggerKey)));
    for (const char* key : {HKTriggerCharacterKey, HKTriggerModifiersKey, HKMouseButtonKey})
        EXPECT_TRUE(std::holds_alternative<std::uint64_t>(d.at(key))) << key;
    for (const char* key : {HKFontSizeSmallKey, HKTitleFontSizeSmallKey})
        EXPECT_TRUE(std::holds_alternative<std::int64_t>(d.at(key))) << key;
}

TEST_F(SettingsTest, EveryWriteIsSavedAtOnceAndReadByTheNextRun) {
    defaults->setObject(HKMouseButtonKey, std::uint64_t{4});
    // The count rises by one per write, first through the store and then through the bindings, so
    // neither path waits for a later flush.
    EXPECT_EQ(storage.saveCount, 1);
    bindings->setValueForKeyPath("values.ShowAppleMenu", false);
    EXPECT_EQ(storage.saveCount, 2);
    open();
    EXPECT_EQ(defaults->unsignedIntegerForKey(HKMouseButtonKey), 4u);
    EXPECT_FALSE(defaults->boolForKey(HKShowAppleMenuKey));
    EXPECT_EQ(storage.values.at(HKMouseButtonKey), SettingValue(std::uint64_t{4}));
}

TEST_F(SettingsTest, ObserversHearEveryEffectiveChangeWhoeverWritesIt) {
    observe(HKTriggerKey);
    observe(HKShowAppleMenuKey);
    defaults->setObject(HKTriggerKey, std::string("\xE2\x8C\x98X"));    // directly
    bindings->setValueForKeyPath("values.ShowAppleMenu", false);      // through the bindings
    defaults->setObject(HKShowAppleMenuKey, false);                     // same value again
    defaults->setObject(HKTriggerKey, std::string("\xCB\x84Z"));       // stored, but the default
    defaults->removeObject(HKTriggerKey);                               // effective value unchanged
    defaults->setObject(HKMouseButtonKey, std::uint64_t{3});           // not observed
    // Six changes give three reports. Writing the default text counts, because it replaces the
    // effective text of the first write; removing it afterwards does not, because the fallback is
    // that same text.
    EXPECT_EQ(reports, (std::vector<std::string>{"values.NewTrigger", "values.ShowAppleMenu",
                                                 "values.NewTrigger"}));
}

TEST_F(SettingsTest, RevertReportsEachChangedObservedKeyOnceAndKeepsTheFirstRunFlag) {
    for (const char* key : {HKShowAppleMenuKey, HKFontSizeSmallKey, HKEnableHotKeyKey}) observe(key);
    defaults->setBool(HKFirstRunKey, true);
    defaults->setBool(HKShowAppleMenuKey, false);
    // Reverting drops this stored 11, but the fallback is 11 too, so the observer has nothing to
    // report.
    defaults->setObject(HKFontSizeSmallKey, std::int64_t{11});  // stored, equal to the default
    defaults->setObject(HKMouseButtonKey, std::uint64_t{5});
    // Drops the report of the ShowAppleMenu write above, leaving only what the revert itself
    // causes.
    reports.clear();
    bindings->revertToInitialValues();
    EXPECT_EQ(reports, std::vector<std::string>{"values.ShowAppleMenu"});
    EXPECT_TRUE(defaults->boolForKey(HKShowAppleMenuKey));
    // The button went back from 5 to 2 as well, but without a report, since nobody observes that
    // key.
    EXPECT_EQ(defaults->unsignedIntegerForKey(HKMouseButtonKey), 2u);
    EXPECT_TRUE(defaults->boolForKey(HKFirstRunKey));
    // Reopening proves that the revert reached the storage and not just the values in memory.
    open();
    EXPECT_TRUE(defaults->boolForKey(HKFirstRunKey));
    EXPECT_EQ(defaults->unsignedIntegerForKey(HKMouseButtonKey), 2u);
}

TEST_F(SettingsTest, NumbersReadInAnyStoredForm) {
    // Written straight into the storage before reopening, as an earlier run could have left them,
    // with types that differ from those of the defaults.
    storage.values[HKMouseButtonKey] = std::int64_t{3};
    storage.values[HKFontSizeSmallKey] = std::uint64_t{14};
    storage.values[HKEnableHotKeyKey] = std::int64_t{0};
    storage.values[HKTriggerModifiersKey] = std::string("1179648");
    open();
    EXPECT_EQ(defaults->unsignedIntegerForKey(HKMouseButtonKey), 3u);
    EXPECT_EQ(defaults->integerForKey(HKFontSizeSmallKey), 14);
    EXPECT_FALSE(defaults->boolForKey(HKEnableHotKeyKey));
    // The decimal text 1179648 is 0x120000, so strings are parsed as numbers.
    EXPECT_EQ(defaults->unsignedIntegerForKey(HKTriggerModifiersKey), 0x120000u);
}

TEST_F(SettingsTest, FailedSaveKeepsTheValueForThisRun) {
    storage.failSaves = true;
    defaults->setBool(HKShowAppleMenuKey, false);
    // The default is true, so this false can only come from memory; the storage below stayed
    // empty.
    EXPECT_FALSE(defaults->boolForKey(HKShowAppleMenuKey));
    EXPECT_TRUE(storage.values.empty());
}

TEST_F(SettingsTest, KeyPathsOutsideValuesAreIgnored) {
    EXPECT_FALSE(bindings->valueForKeyPath("ShowAppleMenu").has_value());
    EXPECT_FALSE(bindings->valueForKeyPath("values.").has_value());
    // Without the "values." prefix the write is dropped silently, so the setting still reads its
    // default, true.
    bindings->setValueForKeyPath("ShowAppleMenu", false);
    EXPECT_TRUE(defaults->boolForKey(HKShowAppleMenuKey));
    // A proper path gives the default even though nothing is stored for the key.
    EXPECT_EQ(bindings->valueForKeyPath("values.MouseButton"), SettingValue(std::uint64_t{2}));
}

}  // namespace
}  // namespace tarnlow::test
