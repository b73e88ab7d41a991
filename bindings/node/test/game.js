'use strict';
// A game as the README has its developer make one: the package installed
// into the game's own node_modules, the module and its platform library (the
// local platform, here) in the game's folder, named by their path, and a
// session over them. Run by packages.sh install, in the game's folder.

const assert = require('node:assert/strict');
const path = require('node:path');
const brenlow = require('brenlow');

const steam = brenlow.load(path.join(__dirname, brenlow.fileName()));
steam.session(() => {
    assert.equal(steam.writeFile('saves/slot1.sav', 'level=3'), true);
    assert.equal(steam.readFile('saves/slot1.sav').toString(), 'level=3');
    assert.equal(steam.readFile('saves/none.sav'), null);
    assert.equal(steam.unlockAchievement('ACH_FIRST_STEPS'), true);
    assert.equal(steam.isAchievementUnlocked('ACH_FIRST_STEPS'), true);
});
console.log(`game.js: a whole session through ${require.resolve('brenlow')} and ${steam.path}`);
