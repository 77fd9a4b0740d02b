// What the Codex block shows for a report: the state label, the status line and
// the texts of its buttons and success lines.
import type { CodexConfigReport } from './types';

export type CodexOperation = 'apply' | 'restore';

// Codex points at the relay with this very account and nothing is wrong.
export function isAppliedHere(report: CodexConfigReport | null, accountId: string): boolean {
  return report !== null && report.healthy === true && report.configured === true && report.currentAccountId === accountId;
}

export function codexStateLabel(report: CodexConfigReport | null, accountId: string): string {
  if (report === null) return '正在检查';
  if (report.configured && !report.healthy) return '配置异常';
  if (isAppliedHere(report, accountId)) return '当前账号已应用';
  if (report.configured) return '其他账号已应用';
  return '官方配置';
}

export function codexStatusLine(report: CodexConfigReport | null, groupAssigned: boolean): string {
  if (!groupAssigned) return '请先为 API 密钥选择分组';
  if (report !== null && report.configured && report.healthy) {
    const provider = report.provider == null || report.provider === 'vantiro' ? '代理配置' : report.provider;
    return `${provider} · ${report.model ?? 'gpt-6'}`;
  }
  if (report !== null && report.configured) {
    const issues = Array.isArray(report.issues) ? report.issues : [];
    return `配置异常：${issues.length > 0 ? issues.join('；') : '请重新应用配置'}`;
  }
  return '修改前自动保存首次官方基线';
}

export function applyButtonText(busy: CodexOperation | '', appliedHere: boolean): string {
  if (busy === 'apply') return '正在修改';
  return appliedHere ? '重新应用' : '一键修改';
}

export function restoreButtonText(busy: CodexOperation | ''): string {
  return busy === 'restore' ? '正在还原' : '还原官方配置';
}

// The model named here is the one the apply writes, not the report's.
export function appliedMessage(repairedSessions: unknown): string {
  const moved = typeof repairedSessions === 'number' && repairedSessions > 0 ? `，迁移 ${repairedSessions} 个历史任务` : '';
  return `已应用代理配置 / gpt-6${moved}。请重启 Codex。`;
}

export const RESTORED_MESSAGE = '已恢复首次官方配置基线。请重启 Codex。';

export interface ConfirmTexts {
  title: string;
  description: string;
  noteLead: string;
  confirm: string;
}

export const CONFIRM_TEXTS: Readonly<Record<CodexOperation, ConfirmTexts>> = {
  apply: {
    title: '确认修改 Codex 配置？',
    description: '将备份当前官方配置，并修改 auth.json、config.toml 和历史任务 Provider。',
    noteLead: '操作完成后',
    confirm: '确认修改',
  },
  restore: {
    title: '确认还原官方配置？',
    description: '将恢复本工具首次修改前的官方配置，并迁移历史任务。账号记录不会删除。',
    noteLead: '还原完成后',
    confirm: '确认还原',
  },
};
