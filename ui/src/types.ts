// Records that the core's commands answer with, as the page reads them.

export interface UsageInfo {
  quota: number;
  used: number;
  remaining?: number;
  hasQuota: boolean;
  unit: string;
  mode?: string | null;
  planName?: string | null;
}

// A usage summary with the time of the fetch, as the page keeps it.
export type StampedUsage = UsageInfo & { updatedAt: string };

export interface NotificationItem {
  id: string;
  title: string;
  content: string;
  time: string | null;
  read: boolean;
}

export interface UsageDetailItem {
  id: string;
  model: string;
  createdAt: string | null;
  inputTokens: number;
  outputTokens: number;
}

export interface GroupItem {
  id: number;
  name: string;
  description: string | null;
  platform: string;
  rateMultiplier: number;
}

export interface ApiKeyItem {
  id: number;
  group: GroupItem | null;
}

export interface CustomerProfile {
  id: number;
  username: string | null;
  email: string | null;
  email_verified: boolean;
  binding_required: boolean;
  can_bind_email: boolean;
}

export interface CodexConfigReport {
  healthy: boolean;
  configured: boolean;
  currentAccountId: string | null;
  provider: string | null;
  model: string | null;
  relayUrl: string | null;
  backupAvailable: boolean;
  repairedSessions: number;
  restartRequired: boolean;
  issues: string[];
  warnings: string[];
}

// The head every customer answer shares, plus whatever data keys the command adds.
export interface CommandResult {
  success?: unknown;
  status?: unknown;
  code?: unknown;
  reason?: unknown;
  retryAfter?: unknown;
  [key: string]: unknown;
}

export interface CustomerAuthRequest {
  baseUrl: string;
  accountId: string;
  deviceId: string;
  email: string;
  password: string;
  bind: boolean;
  verifyCode?: string;
}

export type EmailCodeRequest =
  | { baseUrl: string; email: string; accountId: string }
  | { baseUrl: string; email: string; code: string; deviceId: string };

export interface ActivationExtras {
  email?: string;
  password?: string;
  verifyCode?: string;
}
