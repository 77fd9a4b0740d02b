import { describe, expect, it } from 'vitest';
import cmake from '../../CMakeLists.txt?raw';
import { APP_VERSION, compareVersions, parseReleaseTag, releasePageUrl, resultForBody } from '../src/update';

describe('release tags and versions', () => {
  it('the page carries the version the program is built with', () => {
    expect(cmake).toMatch(new RegExp(`project\\(velloran VERSION ${APP_VERSION.replaceAll('.', '\\.')}\\b`));
    expect(APP_VERSION).toBe('0.4.0');
  });

  it.each([
    ['v0.4.0', '0.4.0'],
    ['0.5.0', '0.5.0'],
    ['v00.010.0', '00.010.0'],
    ['v1.0.0-beta.1', null],
    ['V1.0.0', null],
    ['1.0', null],
    ['vv1.0.0', null],
    ['v1.0.0\n', null],
    [' v1.0.0', null],
    ['v１.0.0', null],
    ['v1..0', null],
    ['', null],
    [5, null],
    [null, null],
  ])('tag %j reads as %j', (tag, version) => {
    expect(parseReleaseTag(tag)).toBe(version);
  });

  it.each([
    ['0.4.0', '0.4.0', 0],
    ['0.10.0', '0.4.0', 1],
    ['0.3.9', '0.4.0', -1],
    ['1.0.0', '0.99.99', 1],
    ['00.04.000', '0.4.0', 0],
    ['0.4.1', '0.4.0', 1],
    ['0.4.0', '0.4.10', -1],
    ['99999999999999999999.0.0', '99999999999999999998.0.0', 1],
  ])('%s against %s gives %i', (a, b, order) => {
    expect(Math.sign(compareVersions(a, b))).toBe(order);
  });

  it.each([
    [{ tag_name: 'v0.4.0' }, { state: 'current', latestVersion: '0.4.0' }],
    [{ tag_name: '0.5.0', name: 'ignored' }, { state: 'available', latestVersion: '0.5.0' }],
    [{ tag_name: 'v0.10.0' }, { state: 'available', latestVersion: '0.10.0' }],
    [{ tag_name: 'v0.3.9' }, { state: 'current', latestVersion: '0.3.9' }],
    [{ tag_name: 'v1.0.0-beta.1' }, { state: 'error' }],
    [{ tag_name: 5 }, { state: 'error' }],
    [{}, { state: 'error' }],
    [null, { state: 'error' }],
    [['v9.9.9'], { state: 'error' }],
    [7, { state: 'error' }],
    ['v9.9.9', { state: 'error' }],
  ])('body %j gives %j', (body, result) => {
    expect(resultForBody(body)).toEqual(result);
  });

  it('release page address ends in the encoded version after "v"', () => {
    expect(releasePageUrl('0.5.0')).toBe('https://github.com/vantiro/velloran/releases/tag/v0.5.0');
  });
});
