import { describe, expect, it } from 'vitest';
import { appliedMessage, applyButtonText, codexStateLabel, codexStatusLine, isAppliedHere } from '../src/codexView';
import type { CodexConfigReport } from '../src/types';
import { appliedReport, codexReport } from './support/codexReports';

const ME = 'acc-me';

const appliedHere = appliedReport(ME);

describe('Codex block texts', () => {
  const cases: {
    name: string;
    report: CodexConfigReport | null;
    group: boolean;
    label: string;
    line: string;
    here: boolean;
  }[] = [
    { name: 'no report yet', report: null, group: true, label: '正在检查', line: '修改前自动保存首次官方基线', here: false },
    { name: 'applied for this account', report: appliedHere, group: true, label: '当前账号已应用', line: '代理配置 · gpt-6', here: true },
    {
      name: 'applied for another account',
      report: { ...appliedHere, currentAccountId: 'acc-other' },
      group: true,
      label: '其他账号已应用',
      line: '代理配置 · gpt-6',
      here: false,
    },
    {
      name: 'applied with no recorded account',
      report: { ...appliedHere, currentAccountId: null },
      group: true,
      label: '其他账号已应用',
      line: '代理配置 · gpt-6',
      here: false,
    },
    {
      name: 'configured but broken, with issues',
      report: { ...appliedHere, healthy: false, issues: ['Codex API Key 与当前账号不一致。', '模型不是 gpt-6。'] },
      group: true,
      label: '配置异常',
      line: '配置异常：Codex API Key 与当前账号不一致。；模型不是 gpt-6。',
      here: false,
    },
    {
      name: 'configured but broken, no issues listed',
      report: { ...appliedHere, healthy: false },
      group: true,
      label: '配置异常',
      line: '配置异常：请重新应用配置',
      here: false,
    },
    {
      name: 'not configured, whatever its issues',
      report: codexReport({ healthy: false, issues: ['x'] }),
      group: true,
      label: '官方配置',
      line: '修改前自动保存首次官方基线',
      here: false,
    },
    {
      name: 'no key group wins over the report',
      report: appliedHere,
      group: false,
      label: '当前账号已应用',
      line: '请先为 API 密钥选择分组',
      here: true,
    },
    {
      name: 'another provider and no model',
      report: { ...appliedHere, provider: 'custom', model: null },
      group: true,
      label: '当前账号已应用',
      line: 'custom · gpt-6',
      here: true,
    },
  ];
  for (const c of cases) {
    it(`${c.name}: "${c.label}", "${c.line}"`, () => {
      expect(codexStateLabel(c.report, ME)).toBe(c.label);
      expect(codexStatusLine(c.report, c.group)).toBe(c.line);
      expect(isAppliedHere(c.report, ME)).toBe(c.here);
      expect(applyButtonText('', c.here)).toBe(c.here ? '重新应用' : '一键修改');
      expect(applyButtonText('apply', c.here)).toBe('正在修改');
    });
  }

  it.each([
    [0, '已应用代理配置 / gpt-6。请重启 Codex。'],
    [3, '已应用代理配置 / gpt-6，迁移 3 个历史任务。请重启 Codex。'],
    [undefined, '已应用代理配置 / gpt-6。请重启 Codex。'],
  ])('apply success with %s moved tasks', (moved, text) => {
    expect(appliedMessage(moved)).toBe(text);
  });
});
