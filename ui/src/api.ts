// The page's only road to the core: the shell's bridge object, one call per command,
// and the checks that turn a failed answer into a CustomerApiError.
import { customerErrorMessage, codexErrorMessage, groupErrorMessage } from './messages';
import { CustomerApiError, type FailureFields } from './errors';
import { isValidCardCode, isValidDeviceId, trimWhite } from './checks';
import type {
  ActivationExtras,
  ApiKeyItem,
  CodexConfigReport,
  CommandResult,
  CustomerAuthRequest,
  CustomerProfile,
  EmailCodeRequest,
  GroupItem,
  NotificationItem,
  StampedUsage,
  UsageDetailItem,
  UsageInfo,
} from './types';

// What the desktop shell puts on the global scope before the page's script runs.
interface ShellBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  plugin(name: string, op: string, args: object): Promise<unknown>;
}

declare global {
  interface Window {
    __VELLORAN__?: ShellBridge;
  }
}

function findBridge(): ShellBridge | undefined {
  const candidate = typeof window === 'undefined' ? undefined : window.__VELLORAN__;
  return candidate && typeof candidate.invoke === 'function' && typeof candidate.plugin === 'function'
    ? candidate
    : undefined;
}

// Looked up once, when the script loads.
const shell = findBridge();
export const IN_DESKTOP_SHELL = shell !== undefined;

const NO_SHELL = 'desktop shell unavailable';

// Settles with the bridge's answer; a bridge that throws counts as a rejection.
function settle(run: () => Promise<unknown>): Promise<unknown> {
  if (!shell) return Promise.reject(NO_SHELL);
  try {
    return Promise.resolve(run());
  } catch (failure) {
    return Promise.reject(failure);
  }
}

export function callPlugin(name: string, op: string, args: object): Promise<unknown> {
  return settle(() => shell!.plugin(name, op, args));
}

// A key whose value is unset is left out, so the core sees the field as absent.
function withoutUnset<T extends object>(fields: T): T {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(fields)) {
    if (value !== undefined) out[key] = value;
  }
  return out as T;
}

async function sendCommand(cmd: string, request: object): Promise<CommandResult> {
  const answer = await settle(() => shell!.invoke(cmd, { request: withoutUnset(request) }));
  return answer !== null && typeof answer === 'object' ? (answer as CommandResult) : {};
}

function numberField(value: unknown): number | undefined {
  return typeof value === 'number' ? value : undefined;
}

function textField(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

type Carried = 'retryAfter' | 'code';

function failure(result: CommandResult, message: string, carry: readonly Carried[]): CustomerApiError {
  const fields: FailureFields = { status: numberField(result.status), reason: textField(result.reason) };
  if (carry.includes('retryAfter')) fields.retryAfter = numberField(result.retryAfter);
  if (carry.includes('code')) fields.code = numberField(result.code);
  return new CustomerApiError(message, fields);
}

function failed(result: CommandResult): boolean {
  return result.success !== true;
}

export function requireCustomerSuccess(result: CommandResult): CommandResult {
  if (failed(result)) {
    throw failure(result, customerErrorMessage(numberField(result.status), textField(result.reason)), ['code']);
  }
  return result;
}

export function requireGroupSuccess(result: CommandResult): CommandResult {
  if (failed(result)) {
    throw failure(result, groupErrorMessage(numberField(result.status), textField(result.reason)), ['code']);
  }
  return result;
}

// Data missing from an answer that reported success.
function missingData(result: CommandResult, message: string): CustomerApiError {
  return new CustomerApiError(message, { status: numberField(result.status), reason: 'INVALID_RESPONSE' });
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

const CARD_CODE_LENGTH = '兑换码长度应为 1～64 个字符。';

function checkedCardCode(code: string): string {
  const trimmed = trimWhite(code);
  if (!isValidCardCode(trimmed)) throw new CustomerApiError(CARD_CODE_LENGTH);
  return trimmed;
}

export async function activateCustomer(
  baseUrl: string,
  code: string,
  deviceId: string,
  accountId: string,
  existingAccountIds: string[],
  extras: ActivationExtras = {},
): Promise<CommandResult> {
  const trimmedCode = checkedCardCode(code);
  if (!isValidDeviceId(deviceId)) throw new CustomerApiError('设备标识无效，请重新安装应用后再试。');
  const result = await sendCommand('activate_customer', {
    baseUrl,
    code: trimmedCode,
    deviceId: trimWhite(deviceId),
    accountId,
    existingAccountIds,
    email: extras.email,
    password: extras.password,
    verifyCode: extras.verifyCode,
  });
  if (failed(result)) {
    throw failure(result, customerErrorMessage(numberField(result.status), textField(result.reason)), [
      'retryAfter',
      'code',
    ]);
  }
  return result;
}

export async function rechargeCustomer(accountId: string, code: string): Promise<CommandResult> {
  const trimmedCode = checkedCardCode(code);
  return requireCustomerSuccess(await sendCommand('recharge_customer', { accountId, code: trimmedCode }));
}

export async function getUsage(accountId: string): Promise<StampedUsage> {
  const result = requireCustomerSuccess(await sendCommand('get_usage', { accountId }));
  const usage = result.usage;
  if (usage === null || typeof usage !== 'object') throw missingData(result, '服务器没有返回可用的用量信息。');
  return { ...(usage as UsageInfo), updatedAt: new Date().toISOString() };
}

// Sign-in and binding answer with their own record; a refusal keeps its wait time
// for the form's countdown.
async function sendAccountCommand(cmd: string, request: object): Promise<CommandResult> {
  const result = await sendCommand(cmd, request);
  if (failed(result)) {
    throw failure(result, customerErrorMessage(numberField(result.status), textField(result.reason)), [
      'retryAfter',
    ]);
  }
  return result;
}

export function customerAuth(request: CustomerAuthRequest): Promise<CommandResult> {
  return sendAccountCommand('customer_auth', {
    baseUrl: request.baseUrl,
    accountId: request.accountId,
    deviceId: request.deviceId,
    email: request.email,
    password: request.password,
    bind: request.bind,
    verifyCode: request.verifyCode,
  });
}

export function sendCustomerEmailCode(request: EmailCodeRequest): Promise<CommandResult> {
  const ordered =
    'accountId' in request
      ? { baseUrl: request.baseUrl, email: request.email, accountId: request.accountId }
      : { baseUrl: request.baseUrl, email: request.email, code: request.code, deviceId: request.deviceId };
  return sendAccountCommand('send_customer_email_code', ordered);
}

const PROFILE_MISSING = '服务器没有返回有效的账号资料。';

export async function getCustomerProfile(accountId: string): Promise<CustomerProfile> {
  const result = await sendCommand('get_customer_profile', { accountId });
  const status = numberField(result.status);
  if (failed(result) && result.reason === 'INVALID_RESPONSE' && status !== undefined && status >= 200 && status <= 299) {
    throw new CustomerApiError(PROFILE_MISSING, { status, reason: 'INVALID_RESPONSE' });
  }
  requireCustomerSuccess(result);
  if (result.profile === null || typeof result.profile !== 'object') throw missingData(result, PROFILE_MISSING);
  return result.profile as CustomerProfile;
}

export async function getUsageDetails(accountId: string): Promise<UsageDetailItem[]> {
  return listOf(requireCustomerSuccess(await sendCommand('get_usage_details', { accountId })).items);
}

export async function getNotifications(accountId: string): Promise<NotificationItem[]> {
  return listOf(requireCustomerSuccess(await sendCommand('get_notifications', { accountId })).items);
}

export async function markNotificationsRead(accountId: string, notificationIds: string[]): Promise<void> {
  requireCustomerSuccess(await sendCommand('mark_notifications_read', { accountId, notificationIds }));
}

export async function getCustomerApiKey(accountId: string): Promise<ApiKeyItem> {
  const result = await sendCommand('get_customer_api_key', { accountId });
  if (failed(result)) {
    const status = numberField(result.status);
    const reason = textField(result.reason);
    const message = reason === 'INVALID_RESPONSE' ? '服务器返回的密钥信息无效。' : groupErrorMessage(status, reason);
    throw failure(result, message, ['code']);
  }
  if (result.apiKey === null || typeof result.apiKey !== 'object') {
    throw missingData(result, '服务器没有返回有效的客户 API 密钥。');
  }
  return result.apiKey as ApiKeyItem;
}

export async function getCustomerGroups(accountId: string): Promise<GroupItem[]> {
  return listOf(requireGroupSuccess(await sendCommand('get_customer_groups', { accountId })).items);
}

export async function switchCustomerApiKeyGroup(accountId: string, apiKeyId: number, groupId: number): Promise<GroupItem> {
  const result = requireGroupSuccess(
    await sendCommand('switch_customer_api_key_group', { accountId, apiKeyId, groupId }),
  );
  if (result.group === null || typeof result.group !== 'object') throw missingData(result, '服务器没有返回切换后的分组。');
  return result.group as GroupItem;
}

// The Codex commands reject with one error text; any failure becomes a message from
// the Codex map. Without a request no argument object is sent at all.
export async function invokeCodexCommand(cmd: string, request?: object): Promise<CodexConfigReport> {
  try {
    const answer =
      request === undefined ? await settle(() => shell!.invoke(cmd)) : await settle(() => shell!.invoke(cmd, { request: withoutUnset(request) }));
    return answer as CodexConfigReport;
  } catch (rejection) {
    throw new CustomerApiError(codexErrorMessage(rejection));
  }
}

export function applyCodexConfig(accountId: string): Promise<CodexConfigReport> {
  return invokeCodexCommand('apply_codex_config', { accountId });
}

export function diagnoseCodexConfig(accountId?: string): Promise<CodexConfigReport> {
  return invokeCodexCommand('diagnose_codex_config', { accountId });
}

export function restoreOfficialCodexConfig(): Promise<CodexConfigReport> {
  return invokeCodexCommand('restore_official_codex_config');
}
